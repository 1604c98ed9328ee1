// qarvel: encrypt every file matching a pattern into NAME.QVL here
#include "encrypt.h"

const char *const program_title = texts::title_encryptor;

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
    walk(fn, pwd);
    finish_run();
}
