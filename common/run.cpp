// the run state both programs share
#include "run.h"

chunk_ptr<unsigned char> buf;
chunk_ptr<int16_t> obuf;
stream stream_in;
stream stream_out;
int no_dup;
int exit_status = 0;
int32_t totalchar;
std::string cwdpath;
std::string fwdpath;
std::string in_path;
std::string out_name;
std::string program_name;

std::string source_path(const std::string &orgname)
{
    if (fwdpath.empty() || fwdpath == cwdpath)
        return orgname;
    return path_join(fwdpath, orgname);
}
