// Histograms as JSON in the object layout of ROOT's TBufferJSON, which the
// JSROOT viewer reads (its parse() gives objects that its draw() and
// makeSVG() take).
//
// toRootJson(h) gives one histogram object: "_typename" ("TH1F", "TH2I",
// ...), then the members in ROOT's streaming order (TObject, TNamed,
// TAttLine, TAttFill, TAttMarker, TH1 with its three TAxis objects, TH2's
// extra sums, then "fArray" with every cell, flows included).
//
// A histogram file is one TFolder object standing for the file, holding a
// TFolder per directory (nested for paths such as "a/b") whose "fFolders"
// TList holds the histograms:
//
//   {"_typename": "TFolder", "fName": "<file name>", ...,
//    "fFolders": {"_typename": "TList", "name": "TList",
//                 "arr": [{"_typename": "TFolder", "fName": "<module>", ...,
//                          "fFolders": {"_typename": "TList", ...,
//                                       "arr": [{"_typename": "TH1F", ...}, ...],
//                                       "opt": ["", ...]}},
//                         ...],
//                 "opt": ["", ...]},
//    "fIsOwner": false}
//
// JSROOT shows it as a tree (open it with ?json=file.json); in JavaScript,
// parse(text).fFolders.arr[i].fFolders.arr[j] is a histogram.
//
// Numbers are written in the shortest form that reads back to the same
// double (float for float members and TH1F/TH2F cells); NaN and infinities
// are written as null, as JSON.stringify does, since JSON has no token for
// them.
#ifndef KELO_ROOT_ROOTJSON_H
#define KELO_ROOT_ROOTJSON_H

#include "TH1.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace root {

// A directory path and the histograms in it, in the order to write them.
// The path "" puts the histograms at the top of the file; "a/b" nests
// folder b in folder a (empty segments are skipped).  Entries with the
// same path go into one folder.
using HistogramDirectory = std::pair<std::string, std::vector<TH1 const*>>;
using HistogramDirectories = std::vector<HistogramDirectory>;

// One histogram (1D or 2D) as a JSON object.
std::string toRootJson(TH1 const& histogram);

// The whole file as JSON text; fileName becomes the top folder's name.
// Throws std::invalid_argument for a null histogram pointer.
std::string histogramFileJson(HistogramDirectories const& directories, std::string_view fileName = "");

// Writes histogramFileJson(directories, path's file name) to path, through
// a temporary file beside it that is then renamed.  Throws
// std::runtime_error when the file cannot be written, and
// std::invalid_argument for a null histogram pointer.
void writeHistogramFile(std::filesystem::path const& path, HistogramDirectories const& directories);

// Throws std::runtime_error, naming the file and the reason, when
// writeHistogramFile could not write `path`: its folder is missing or not
// writable, or the path names a folder.  Leaves nothing behind.
void checkHistogramFileWritable(std::filesystem::path const& path);

} // namespace root

#endif
