// qarvel: encrypt every file matching a pattern into NAME.QVL here
#include "../common/qarvel.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

const char *const program_title = texts::title_encryptor;

static ffblk ffname;
static int status = 0;  // 1 once a file had to be skipped for a reason

static bool contains_qvl(const std::string &s)
{
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && strncasecmp(s.c_str() + i + 1, "QVL", 3) == 0)
            return true;
    return false;
}

// the leading run of printable characters other than space and dot
static std::string base_name(const std::string &orgname)
{
    size_t n = 0;
    while (n < orgname.size() && orgname[n] >= '!' && orgname[n] <= '~' && orgname[n] != '.')
        ++n;
    return orgname.substr(0, n);
}

/// Opens the input and the output and writes the header; no_dup = 0 when
/// the file is to be skipped.
static void writeheader(const std::string &orgname, const std::string &pwd)
{
    header h;
    getdate(&h.stamp);
    std::string base = base_name(orgname);
    if (base.empty()) {
        error(texts::enc_no_base, orgname);
        status = 1;
        no_dup = 0;
        return;
    }
    std::string name = base + ".QVL";
    in_path = source_path(orgname);

    stream_in.fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!stream_in.is_open()) {
        error(texts::no_input, in_path);
        leave(1);
    }
    // the length of what we are about to read, not of what was listed
    struct stat st;
    if (fstat(stream_in.fd, &st) != 0) {
        error(texts::read_failed, in_path);
        leave(1);
    }
    if (st.st_size > INT32_MAX) {
        error(texts::enc_too_large, in_path);
        status = 1;
        stream_in.close();
        no_dup = 0;
        return;
    }
    totalchar = static_cast<int32_t>(st.st_size);

    if (fileexit(name)) {
        if (same_as_input(name)) {
            error(texts::enc_no_output);
            leave(1);
        }
        printf(texts::enc_prompt, shown(name).c_str());
        fflush(stdout);
        if (getch() == 'n')
            no_dup = 0;
    }
    if (no_dup == 0) {
        stream_in.close();
        return;
    }
    out_name = name;
    if (!create_output()) {
        error(texts::enc_no_output);
        leave(1);
    }
    h.name = orgname;
    h.length = totalchar;
    encodepasswd(pwd, h.password);
    printf(texts::enc_progress, shown(in_path).c_str(), shown(name).c_str());
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    if (!stream_out.write(record, sizeof record)) {
        error(texts::write_failed, name);
        leave(1);
    }
}

static void encrypt_body()
{
    int64_t count = totalchar;
    for (int64_t done = 0; done < count;) {
        size_t want = static_cast<size_t>(count - done < static_cast<int64_t>(CHUNK) ? count - done : CHUNK);
        long element = inputdata(want);
        if (element != static_cast<long>(want)) {  // an error, or the file shrank
            error(texts::read_failed, in_path);
            leave(1);
        }
        encode(element);
        if (!outputdata(element)) {
            error(texts::write_failed, out_name);
            leave(1);
        }
        done += element;
        progress(done, count);
    }
    progress_end();
}

int main(int argc, char **argv)
{
    std::string fn;
    std::string pwd = entry(argc, argv, fn);

    if (pwd.size() < 4 || pwd.size() > 20) {
        printf("%s", texts::bad_password);
        leave(1);
    }
    if (fn.find('.') == std::string::npos)
        fn += ".*";
    if (findfirst(fwdpath, fn, &ffname) != 0) {
        printf("%s", texts::enc_not_found);
        leave(1);
    }
    do {
        no_dup = 1;
        if (contains_qvl(ffname.ff_name))
            break;
        writeheader(ffname.ff_name, pwd);
        if (no_dup == 1) {
            encrypt_body();
            finish_file();
        }
    } while (findnext(&ffname) == 0);

    printf("%s", texts::closing);
    buf.reset();
    obuf.reset();
    leave(status);
}
