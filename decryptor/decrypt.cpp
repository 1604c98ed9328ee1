// the per-file work of qarlis: set-up with the header, and the body
#include "decrypt.h"

#include <cstdio>

// a file that is not what it should be ends the run; the console gets the
// fixed text, standard error which file it was and what was wrong
[[noreturn]] static void refuse(const char *text, const std::string &why)
{
    print("%s", text);
    fail(texts::about_file, in_path, why);
}

bool replacing;

void writeheader(const std::string &orgname, const std::string &pwd)
{
    reaching(orgname);
    in_path = source_path(orgname);
    int64_t size = 0;
    if (int err = open_input(stream_in, in_path, size))
        fail(texts::no_input, in_path, err == NOT_REGULAR ? texts::not_regular : reason(err));
    unsigned char record[HEADER_SIZE];
    long got = stream_in.read(record, sizeof record);
    if (got < 0)
        fail(texts::read_failed, in_path, reason(stream_in.err));
    header h;
    // a header cut short is said as such, whatever the fixed text
    std::string cut = format(texts::header_cut, static_cast<size_t>(got));
    switch (get_header(record, static_cast<size_t>(got), h)) {
    case HEADER_WRONG_VERSION:
        refuse(texts::wrong_version, got < static_cast<long>(VERSION_AT + sizeof version) ? cut : texts::not_encrypted);
    case HEADER_TRUNCATED:
        refuse(texts::wrong_structure, cut);
    }
    totalchar = h.length;
    if (!valid_stored_name(h.name))
        refuse(texts::wrong_structure, texts::bad_stored_name);
    if (totalchar < 0)
        refuse(texts::wrong_structure, texts::bad_length);
    std::string stored = decodepasswd(h.password);
    // a password typed on DOS was kept in its code page, not in UTF-8
    int page = stored != pwd ? dos_password(pwd, stored) : 0;
    if (stored != pwd && page == 0) {
        // what a wrong password would give is worthless: nothing is made,
        // nothing existing is touched and nothing asked. The stored
        // password is no secret (anyone can undo its transform), so saying
        // that it differs costs nothing; neither password is shown
        note(format(texts::wrong_password, shown(in_path).c_str(), shown(h.name).c_str()));
        if (names_a_file(pwd))
            quote_hint("*.QVL");
        exit_status = 1;
        no_dup = 0;
        stream_in.close();
        return;
    }
    replacing = false;
    // a name this system cannot hold is no fault of the file: it is
    // restored under the nearest name the system can, and both are said
    const std::string name = restored_name(h.name);
    if (name != h.name)
        note(format(is_utf8(h.name) ? texts::restored_as : texts::restored_as_dos,
                    shown(in_path).c_str(), shown(h.name).c_str(), shown(name).c_str()));
    std::string bad = name_fits(name) ? check_output(name) : texts::too_long;
    bool exists = bad.empty() && fileexit(name);
    if (exists && same_file(stream_in, name))
        bad = texts::is_the_input;
    if (!bad.empty())
        fail(texts::dec_no_output, name, bad);

    // a body cut short gives back its whole blocks (4 bytes from 8), and
    // nothing that is not in the file
    int64_t blocks = (size - static_cast<int64_t>(HEADER_SIZE)) / 8;
    restorable = totalchar;
    if (blocks * 4 < totalchar) {
        restorable = static_cast<int32_t>(blocks * 4);
        note(format(texts::ends_early, shown(in_path).c_str(), static_cast<long long>(restorable),
                    static_cast<long long>(totalchar)));
        exit_status = 1;
    }
    if (page != 0)
        note(format(texts::codepage_password, page, shown(in_path).c_str()));
    if (exists) {
        if (ask(texts::dec_prompt, name))
            replacing = true;
        else
            no_dup = 0;
    }
    if (no_dup == 1) {
        create_output(texts::dec_no_output, name, replacing);
        print(texts::dec_progress, shown(orgname, 1).c_str(), shown(name, 1).c_str());
    } else {
        stream_in.close();
    }
}

void walk(std::string fn, const std::string &pwd)
{
    if (fn.find('.') == std::string::npos)
        fn += ".QVL";
    ffblk f;
    search(fn, texts::dec_not_found, f);
    do {
        no_dup = 1;
        // an output of this run still waiting may be the very file
        settle(source_path(f.ff_name));
        writeheader(f.ff_name, pwd);
        if (no_dup == 1) {
            decrypt_body();
            finish_file(texts::dec_prompt);
        }
    } while (findnext(&f) == 0);
    place_outputs();
}
