// The shared core of qarvel and qarlis, the one header both programs
// include: each part has its own header beside its .cpp.
//
//   run.h       the run state: chunk buffers, the files in hand, the paths
//   startup.h   arguments, password, title, buffers, the search
//   console.h   what the user is told, and the question before a replace
//   cipher.h    the fixed linear transform, whole chunks at a time
//   chunkio.h   chunks between buffers and files; the ring's second thread
//   layout.h    the 328-byte header record and its password words
//   codepage.h  the DOS code pages 437 and 850
//   output.h    temporary outputs put in place whole, synced; the way out
//   texts.h     every text the user sees
//
// Names kept from the programs' origins, and what they are:
//
//   writeheader       each program's set-up of one file: qarvel writes the
//                     header record, qarlis reads and checks it; both open
//                     the output and ask before one is replaced
//   inputdata         reads a chunk of plaintext bytes into buf (qarvel)
//   outputdata        writes a chunk of encrypted words from obuf (qarvel)
//   inputenydata      reads a chunk of encrypted words into obuf (qarlis)
//   outputdata_dcode  writes a chunk of decoded bytes from buf (qarlis)
//   cal, cal_colume   one word of a block: its bytes times a column of the
//                     matrix ("colume", column); cal_decodecolume the inverse
//   mat, dmat         the encoding matrix and its inverse
//   encodepasswd,     the password's 30 words in the header, and back
//   decodepasswd
//   no_dup            1 while the file in hand goes on; 0 once it is
//                     skipped: the user declined to replace its output,
//                     or it is left alone for a reason already said
//   totalchar         the plaintext length of the file in hand
//   fileexit          whether a name exists ("file exists"); a name it
//                     cannot examine is reported (entry_exists, the
//                     host's, only tests)
//   cwdpath, fwdpath  the start directory (outputs go there) and the
//                     directory the file argument names (inputs come from it)
//   ffblk, ffname     a directory search and the encryptor's walk over it
//   buf, obuf         the plaintext bytes and the encrypted words of a chunk
#ifndef QARVEL_CORE_H
#define QARVEL_CORE_H

#include "../host/host.h"
#include "chunkio.h"
#include "cipher.h"
#include "codepage.h"
#include "console.h"
#include "layout.h"
#include "output.h"
#include "run.h"
#include "startup.h"
#include "texts.h"

#endif
