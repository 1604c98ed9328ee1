// qarlis: restore every .QVL file matching a pattern under its stored name
#include "decrypt.h"

const char *const program_title = texts::title_decryptor;

int main(int argc, char **argv)
{
    std::string fn;
    std::string pwd = entry(argc, argv, fn);
    walk(fn, pwd);
    finish_run();
}
