// The decryptor's own routines on a file from memory: the header checks, the
// name rule, the prompt's existence tests and the chunk loop, as qarlis runs
// them. An input that begins with "PLN:" is a plaintext instead: laid out as
// the encryptor lays it out, it must come back exactly.
#include "../decryptor/qarlis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

const char *const program_title = "fuzz";

namespace {

struct stopped {
    int status;
};

const std::string pwd = "fuzz pass";

void put(const std::string &name, const void *p, size_t n)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f == nullptr || fwrite(p, 1, n, f) != n || fclose(f) != 0)
        abort();
}

std::string get(const std::string &name)
{
    std::string s;
    if (FILE *f = fopen(name.c_str(), "rb")) {
        char chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
            s.append(chunk, n);
        fclose(f);
    }
    return s;
}

// what a walk over one file leaves here: the outcome and every name
int restore(std::vector<std::string> &left)
{
    int status = 0;
    try {
        no_dup = 1;
        writeheader("F.QVL", pwd);
        if (no_dup == 1) {
            decrypt_body();
            finish_file(texts::dec_prompt, replacing);
        }
    } catch (const stopped &s) {
        status = s.status;
    }
    stream_in.close();
    left.clear();
    if (DIR *d = opendir(".")) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                left.emplace_back(e->d_name);
        closedir(d);
    }
    return status;
}

void clean(const std::vector<std::string> &names)
{
    for (const auto &n : names)
        unlink(n.c_str());
}

// the decryptor reads and writes in the current directory, so each input
// runs in a directory of its own; the fuzzer opens its seeds and writes new
// inputs relative to where it was started, so every input ends back there
std::string home;  // in $TMPDIR; a crash leaves it behind with what was written
int start_dir = -1;

void back()
{
    if (fchdir(start_dir) != 0)
        abort();
}

// a fault the oracle finds: the crash file goes where the fuzzer was started
[[noreturn]] void fault()
{
    back();
    abort();
}

void once()
{
    const char *tmp = getenv("TMPDIR");
    home = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qarlis-fuzz-XXXXXX";
    start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_dir < 0 || mkdtemp(home.data()) == nullptr)
        abort();
    atexit([] { rmdir(home.c_str()); });
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);  // no one answers a prompt
    dup2(null, 1);
    buf.reset(new unsigned char[CHUNK + 4]());
    obuf.reset(new int16_t[CHUNK + 4]());
}

}  // namespace

// the run's end, as a throw the harness catches
void leave(int status)
{
    ring_stop();
    progress_end();
    discard_output();
    throw stopped{status};
}

// a sanitizer report or a timeout comes while the input's own directory is
// current, and the fuzzer writes its crash file relative to that: give it
// the start directory in full (or make a relative prefix the user gave full)
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<std::string> owned;
    static std::vector<char *> args;
    char *cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return 0;  // no start directory to name: the fuzzer's default stays
    const std::string here = std::string(cwd) + "/";
    free(cwd);
    bool given = false;
    owned.reserve(*argc + 1);
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path="})
            if (a.starts_with(flag)) {
                given = true;
                size_t at = strlen(flag);
                bool prefix = flag[1] == 'a';  // an empty prefix is the start directory too
                if (a.size() > at ? a[at] != '/' : prefix)
                    a.insert(at, here);
            }
        owned.push_back(a);
    }
    if (!given)
        owned.push_back("-artifact_prefix=" + here);
    for (auto &a : owned)
        args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(owned.size());
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (once(), true);
    (void)ready;
    if (chdir(home.c_str()) != 0)
        abort();
    struct return_after {
        ~return_after() { back(); }
    } guard;
    std::vector<std::string> left;
    if (size >= 4 && memcmp(data, "PLN:", 4) == 0) {
        std::string plain(reinterpret_cast<const char *>(data) + 4, size - 4);
        header h;
        h.name = "P.TXT";
        h.length = static_cast<int32_t>(plain.size());
        encodepasswd(pwd, h.password);
        std::string file(HEADER_SIZE, '\0');
        put_header(reinterpret_cast<unsigned char *>(file.data()), h);
        std::string padded = plain + std::string((4 - plain.size() % 4) % 4, '\0');
        std::vector<int16_t> words(padded.size());
        encode_blocks(reinterpret_cast<const unsigned char *>(padded.data()), words.data(),
                      padded.size() / 4, mat);
        for (int16_t w : words) {
            file += static_cast<char>(w & 0xFF);
            file += static_cast<char>((w >> 8) & 0xFF);
        }
        put("F.QVL", file.data(), file.size());
        int status = restore(left);
        if (status != 0 || get("P.TXT") != plain)
            fault();
        clean(left);
        return 0;
    }
    put("F.QVL", data, size);
    int status = restore(left);
    header h;
    bool complete = status == 0 && get_header(data, size, h) == HEADER_OK;
    for (const auto &n : left) {
        if (n.starts_with(".qarvel-"))
            fault();  // a temporary file outlived the run
        if (n != "F.QVL" && !(complete && n == h.name))
            fault();  // something was written that the header did not name
    }
    if (complete && h.name != "F.QVL") {
        // a finished restore is a visible file here, of exactly the stored length
        if (h.name[0] == '.' || h.name.find('/') != std::string::npos ||
            std::find(left.begin(), left.end(), h.name) == left.end())
            fault();
        if (get(h.name).size() != static_cast<size_t>(h.length))
            fault();
    }
    clean(left);
    return 0;
}
