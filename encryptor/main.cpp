// qarvel: encrypt every file matching a pattern into NAME.QVL here
#include "encrypt.h"

#include <cstdio>
#include <cstring>

const char *const program_title = texts::title_encryptor;

static bool contains_qvl(const std::string &s)
{
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && strncasecmp(s.c_str() + i + 1, "QVL", 3) == 0)
            return true;
    return false;
}

int main(int argc, char **argv)
{
    std::string fn;
    std::string pwd = entry(argc, argv, fn);

    if (pwd.size() < 4 || pwd.size() > 20) {
        print("%s", texts::bad_password);
        // bytes, not letters: an accented letter counts two
        note(format(texts::password_length, pwd.size()));
        if (names_a_file(pwd))
            quote_hint("*.txt");
        leave(1);
    }
    // "qarvel *.txt" with two files: the second name became the password
    if (names_a_file(pwd)) {
        quote_hint("*.txt");
        leave(1);
    }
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
            finish_file(texts::enc_prompt, replacing);
            signal_note("");
        }
    } while (findnext(&ffname) == 0);

    finish_run();
}
