// the per-file work of qarvel: set-up with the header, and the body
#include "encrypt.h"

#include <cstdio>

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

/// Opens the input and the output and writes the header; no_dup = 0 when
/// the file is to be skipped.
void writeheader(const std::string &orgname, const std::string &pwd)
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
    create_output(texts::enc_no_output, name);
    // what a signal from here until the output is in place leaves undone
    signal_note(interrupted_note(name).c_str());
    h.name = orgname;
    h.length = totalchar;
    encodepasswd(pwd, h.password);
    print(texts::enc_progress, shown(in_path).c_str(), shown(name).c_str());
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    if (!stream_out.write(record, sizeof record))
        fail(texts::write_failed, name, reason(stream_out.err));
}

void encrypt_body()
{
    int64_t count = totalchar;
    ring_start(RING_WRITE, (count + ENC_CHUNK - 1) / ENC_CHUNK);
    for (int64_t done = 0; done < count;) {
        size_t want = static_cast<size_t>(count - done < static_cast<int64_t>(ENC_CHUNK) ? count - done : ENC_CHUNK);
        long element = inputdata(want);
        if (element < 0)
            fail(texts::read_failed, in_path, reason(stream_in.err));
        if (element != static_cast<long>(want))
            fail(texts::read_failed, in_path, texts::changed_while_read);
        encode(element);
        if (!outputdata(element))
            fail(texts::write_failed, out_name, reason(stream_out.err));
        done += element;
        progress(done, count);
    }
    // the header holds the length found at the open: more bytes now would
    // be lost on the way back
    long more = inputdata(1);
    if (more != 0)
        fail(texts::read_failed, in_path, more < 0 ? reason(stream_in.err) : texts::changed_while_read);
    if (!ring_finish())
        fail(texts::write_failed, out_name, reason(stream_out.err));
    progress_end();
}

