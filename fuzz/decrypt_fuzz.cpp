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

char home[] = "/tmp/qarlis-fuzz-XXXXXX";

void once()
{
    if (mkdtemp(home) == nullptr || chdir(home) != 0)
        abort();
    atexit([] {
        if (chdir("/") == 0)
            rmdir(home);
    });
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (once(), true);
    (void)ready;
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
            abort();
        clean(left);
        return 0;
    }
    put("F.QVL", data, size);
    int status = restore(left);
    header h;
    bool complete = status == 0 && get_header(data, size, h) == HEADER_OK;
    for (const auto &n : left) {
        if (n.starts_with(".qarvel-"))
            abort();  // a temporary file outlived the run
        if (n != "F.QVL" && !(complete && n == h.name))
            abort();  // something was written that the header did not name
    }
    if (complete && h.name != "F.QVL") {
        // a finished restore is a visible file here, of exactly the stored length
        if (h.name[0] == '.' || h.name.find('/') != std::string::npos ||
            std::find(left.begin(), left.end(), h.name) == left.end())
            abort();
        if (get(h.name).size() != static_cast<size_t>(h.length))
            abort();
    }
    clean(left);
    return 0;
}
