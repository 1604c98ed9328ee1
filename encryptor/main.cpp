// qarvel: encrypt every file matching a pattern into NAME.QVL here
#include "../common/qarvel.h"

#include <cstdio>
#include <cstring>
#include <cerrno>

const char *const program_title = texts::title_encryptor;

static ffblk ffname;

static bool contains_qvl(const std::string &s)
{
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && strncasecmp(s.c_str() + i + 1, "QVL", 3) == 0)
            return true;
    return false;
}

// the leading run of the name up to the first dot, space or control byte;
// bytes from 0x80 up are letters of some language and belong to it
static std::string base_name(const std::string &orgname)
{
    size_t n = 0;
    while (n < orgname.size()) {
        auto c = static_cast<unsigned char>(orgname[n]);
        if (c <= ' ' || c == '.' || c == 0x7F)
            break;
        ++n;
    }
    return orgname.substr(0, n);
}

// a file we leave alone, with the reason, and the run's status says so
static void skip(const char *fmt, const std::string &name, const std::string &why = {})
{
    error(fmt, name, why);
    exit_status = 1;
    no_dup = 0;
}

static bool replacing;  // the user agreed to replace an existing output

/// Opens the input and the output and writes the header; no_dup = 0 when
/// the file is to be skipped.
static void writeheader(const std::string &orgname, const std::string &pwd)
{
    header h;
    getdate(&h.stamp);
    std::string base = base_name(orgname);
    if (base.empty())
        return skip(texts::enc_no_base, orgname);
    // a name the decryptor would refuse could never come back
    if (!valid_stored_name(orgname))
        return skip(texts::enc_bad_name, orgname);
    std::string name = base + ".QVL";
    if (check_output(name) == ENAMETOOLONG)
        return skip(texts::name_too_long, name, reason(ENAMETOOLONG) + ": skipped");
    in_path = source_path(orgname);

    int64_t size = 0;
    if (int err = open_input(in_path, size)) {
        error(texts::no_input, in_path, err < 0 ? texts::not_regular : reason(err));
        leave(1);
    }
    if (size > INT32_MAX) {
        stream_in.close();
        return skip(texts::enc_too_large, in_path);
    }
    totalchar = static_cast<int32_t>(size);

    replacing = false;
    if (fileexit(name)) {
        int bad = same_as_input(name) ? EEXIST : check_output(name);
        if (bad != 0) {
            error(texts::enc_no_output, name,
                  bad == EEXIST ? "it is the file being read" : reason(bad));
            leave(1);
        }
        if (ask(texts::enc_prompt, name))
            replacing = true;
        else
            no_dup = 0;
    }
    if (no_dup == 0) {
        stream_in.close();
        return;
    }
    out_name = name;
    if (int err = create_output()) {
        error(texts::enc_no_output, name, reason(err));
        leave(1);
    }
    h.name = orgname;
    h.length = totalchar;
    encodepasswd(pwd, h.password);
    printf(texts::enc_progress, shown(in_path).c_str(), shown(name).c_str());
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    if (!stream_out.write(record, sizeof record)) {
        error(texts::write_failed, name, reason(errno));
        leave(1);
    }
}

static void encrypt_body()
{
    int64_t count = totalchar;
    for (int64_t done = 0; done < count;) {
        size_t want = static_cast<size_t>(count - done < static_cast<int64_t>(CHUNK) ? count - done : CHUNK);
        long element = inputdata(want);
        if (element < 0) {
            error(texts::read_failed, in_path, reason(errno));
            leave(1);
        }
        if (element != static_cast<long>(want)) {
            error(texts::read_failed, in_path, texts::changed_while_read);
            leave(1);
        }
        encode(element);
        if (!outputdata(element)) {
            error(texts::write_failed, out_name, reason(errno));
            leave(1);
        }
        done += element;
        progress(done, count);
    }
    // the header holds the length found at the open: more bytes now would
    // be lost on the way back
    long more = inputdata(1);
    if (more != 0) {
        error(texts::read_failed, in_path, more < 0 ? reason(errno) : texts::changed_while_read);
        leave(1);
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
    int found = findfirst(fwdpath, fn, &ffname);
    if (found != 0)
        printf("%s", texts::enc_not_found);
    report_search(ffname);
    if (found != 0)
        leave(1);
    do {
        no_dup = 1;
        if (contains_qvl(ffname.ff_name)) {
            // the walk ends here; say so when it leaves files behind
            size_t left = ffname.found.size() - ffname.next;
            if (left > 0) {
                fflush(stdout);
                fprintf(stderr, texts::enc_stopped, shown(ffname.ff_name).c_str(), left);
            }
            break;
        }
        writeheader(ffname.ff_name, pwd);
        if (no_dup == 1) {
            encrypt_body();
            finish_file(texts::enc_prompt, replacing);
        }
    } while (findnext(&ffname) == 0);

    printf("%s", texts::closing);
    buf.reset();
    obuf.reset();
    leave(0);
}
