#ifndef art_Framework_Art_artapp_h
#define art_Framework_Art_artapp_h
// The framework's program entry: runs the whole job that the command line
// names and returns its exit status.
//
//   art -c job.fcl [-n N] [-T hist.json] [--debug-config out.fcl] [-h]
//
// Exit statuses: 0 success; an art::Exception's category number (for
// example ProductNotFound 6, Configuration 9, LogicError 10,
// FileOpenError 20); 1 for another error raised inside a module; 65 another
// cet::exception; 66 a std::exception; 67 anything else; 88 a command-line
// error; 90 a configuration file that cannot be read or parsed.

int artapp(int argc, char** argv);

#endif
