// qarlis: restore every .QVL file matching a pattern under its stored name
#include "decrypt.h"

#include <cstdio>

const char *const program_title = texts::title_decryptor;

int main(int argc, char **argv)
{
    std::string fn;
    std::string pwd = entry(argc, argv, fn);

    if (fn.find('.') == std::string::npos)
        fn += ".QVL";
    ffblk f;
    search(fn, texts::dec_not_found, f);
    do {
        no_dup = 1;
        writeheader(f.ff_name, pwd);
        if (no_dup == 1) {
            decrypt_body();
            finish_file(texts::dec_prompt, replacing);
            signal_note("");
        }
    } while (findnext(&f) == 0);

    finish_run();
}
