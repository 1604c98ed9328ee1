// qarlis: restore every .QVL file matching a pattern under its stored name
#include "../common/qarvel.h"

#include <cstdio>
#include <fcntl.h>

const char *const program_title = texts::title_decryptor;

/// Opens the encrypted file, reads and checks its header, opens the output;
/// no_dup = 0 when the user declines to overwrite.
static void writeheader(const std::string &orgname, const std::string &pwd)
{
    // a wrong password spoils only the file it was given for
    reset_dmat();
    in_path = source_path(orgname);
    stream_in.fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!stream_in.is_open()) {
        error(texts::no_input, in_path);
        leave(1);
    }
    unsigned char record[HEADER_SIZE];
    long got = stream_in.read(record, sizeof record);
    if (got < 0) {
        error(texts::read_failed, in_path);
        leave(1);
    }
    header h;
    switch (get_header(record, static_cast<size_t>(got), h)) {
    case HEADER_WRONG_VERSION:
        printf("%s", texts::wrong_version);
        leave(1);
    case HEADER_TRUNCATED:
        printf("%s", texts::wrong_structure);
        leave(1);
    }
    totalchar = h.length;
    int invalid = decodepasswd(h.password) != pwd;
    if (!valid_stored_name(h.name) || totalchar < 0) {
        printf("%s", texts::wrong_structure);
        leave(1);
    }
    const std::string &name = h.name;
    if (fileexit(name)) {
        if (same_as_input(name)) {
            error(texts::dec_no_output, name);
            leave(1);
        }
        printf(texts::dec_prompt, name.c_str());
        fflush(stdout);
        if (getch() == 'n')
            no_dup = 0;
    }
    if (no_dup == 1) {
        out_name = name;
        if (!create_output()) {
            error(texts::dec_no_output, name);
            leave(1);
        }
        printf(texts::dec_progress, shown(orgname).c_str(), name.c_str());
    } else {
        stream_in.close();
    }
    if (invalid)
        spoil_dmat(pwd);
}

static void decrypt_body()
{
    int64_t count = totalchar;
    for (int64_t done = 0; done < count;) {
        long element = static_cast<long>(count - done < static_cast<int64_t>(CHUNK) ? count - done : CHUNK);
        long words = inputenydata();
        if (words < 0) {
            error(texts::read_failed, in_path);
            leave(1);
        }
        if (words < (element + 3) / 4 * 4) {  // the body ends too soon
            printf("%s", texts::wrong_structure);
            leave(1);
        }
        decode(element);
        if (!outputdata_dcode(element)) {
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

    if (fn.find('.') == std::string::npos)
        fn += ".QVL";
    ffblk f;
    if (findfirst(fwdpath, fn, &f) != 0) {
        printf("%s", texts::dec_not_found);
        leave(1);
    }
    do {
        no_dup = 1;
        writeheader(f.ff_name, pwd);
        if (no_dup == 1) {
            decrypt_body();
            finish_file();
        }
    } while (findnext(&f) == 0);

    printf("%s", texts::closing);
    buf.reset();
    obuf.reset();
    leave(0);
}
