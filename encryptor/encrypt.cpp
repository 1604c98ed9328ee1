// the per-file work of qarvel: set-up with the header, and the body
#include "encrypt.h"

#include <cstdio>
#include <cstring>

ffblk ffname;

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

bool replacing;

void writeheader(const std::string &orgname, const std::string &pwd)
{
    reaching(orgname);
    header h;
    getdate(&h.stamp);
    std::string base = base_name(orgname);
    if (base.empty())
        return skip(texts::enc_no_base, orgname);
    // a name the decryptor would refuse could never come back
    if (!valid_stored_name(orgname))
        return skip(texts::enc_bad_name, orgname);
    // a name the system takes for a device (NUL.QVL on Windows) is no file
    std::string name = output_name(base + ".QVL");
    if (name != base + ".QVL")
        note(format(texts::enc_output_as, shown(source_path(orgname)).c_str(),
                    shown(base + ".QVL").c_str(), shown(name).c_str()));
    if (!name_fits(name))
        return skip(texts::name_too_long, name, std::string(texts::too_long) + ": skipped");
    in_path = source_path(orgname);

    int64_t size = 0;
    if (int err = open_input(stream_in, in_path, size))
        fail(texts::no_input, in_path, err == NOT_REGULAR ? texts::not_regular : reason(err));
    if (size > INT32_MAX) {
        stream_in.close();
        return skip(texts::enc_too_large, in_path);
    }
    totalchar = static_cast<int32_t>(size);

    replacing = false;
    if (fileexit(name)) {
        std::string bad = same_file(stream_in, name) ? texts::is_the_input : check_output(name);
        if (!bad.empty())
            fail(texts::enc_no_output, name, bad);
        if (ask(texts::enc_prompt, name))
            replacing = true;
        else
            no_dup = 0;
    }
    if (no_dup == 0) {
        stream_in.close();
        return;
    }
    create_output(texts::enc_no_output, name, replacing);
    h.name = orgname;
    h.length = totalchar;
    encodepasswd(pwd, h.password);
    print(texts::enc_progress, shown(in_path, 1).c_str(), shown(name, 1).c_str());
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    if (!stream_out.write(record, sizeof record))
        fail(texts::write_failed, name, reason(stream_out.err));
}

static bool contains_qvl(const std::string &s)
{
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && strncasecmp(s.c_str() + i + 1, "QVL", 3) == 0)
            return true;
    return false;
}

void walk(std::string fn, const std::string &pwd)
{
    if (fn.find('.') == std::string::npos)
        fn += ".*";
    search(fn, texts::enc_not_found, ffname);
    do {
        no_dup = 1;
        // an encrypted file is no input; the list was taken before the
        // first output was written, so these are never our own outputs
        if (contains_qvl(ffname.ff_name)) {
            note(format(texts::enc_skipped_qvl, shown(source_path(ffname.ff_name)).c_str()));
            continue;
        }
        writeheader(ffname.ff_name, pwd);
        if (no_dup == 1) {
            encrypt_body();
            finish_file(texts::enc_prompt);
        }
    } while (findnext(&ffname) == 0);
    place_outputs();
}
