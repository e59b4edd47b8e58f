#ifndef art_Framework_IO_Root_detail_EventIO_h
#define art_Framework_IO_Root_detail_EventIO_h
// The core of the RootOutput and RootInput modules, usable without a job:
// which products the output commands keep, and the streaming of an event's
// products into an event file (src/EventFile.h) and back.
//
// Output commands.  Each rule is "keep <pattern>" or "drop <pattern>"; the
// pattern is "*" or <class>_<label>_<instance>_<process>, each field
// matched with the wildcards `*` (any run of characters) and `?` (one
// character).  The last rule that matches a product decides; a product no
// rule matches is dropped.  <class> is the product's friendly class name:
//   - "::" and blanks removed from plain names:  kelopyx::DAQHit -> kelopyxDAQHit
//   - std::vector<X>          -> friendly(X) + "s":  std::vector<kelopyx::DAQHit> -> kelopyxDAQHits
//   - art::Assns<A,B,D>       -> friendly(A) + friendly(B) + friendly(D) + "artAssns"
//                                (art::Assns<int,double,void> -> intdoublevoidartAssns)
//   - any other X<Y,Z>        -> friendly(Y) + friendly(Z) + friendly(X)
//
// Writing: ProductWriter streams every kept product of an event (the
// wrapper's dictionary, loaded on first use) into one reused buffer and
// hands the bytes to the file; the classes the streamers used go into the
// file's type table, the products' identities into its branch table.
//
// Reading: ProductReader checks at open that this build has a dictionary
// of the same version for every class of the file's type table, declares
// each branch's product for the job's source, and reads an event back into
// a new EventPrincipal, references mapped to this job's product
// identities.

#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Provenance/ProductID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

class TBuffer;
class TClass;

namespace art::detail {

  class EventFileWriter;
  class EventFileReader;
  struct EventFileProduct;

  // The friendly class name of a class named in the dictionaries' form.
  std::string friendlyClassName(std::string_view normalizedName);

  // `text` matches `pattern` with `*` and `?` wildcards.
  bool wildcardMatch(std::string_view pattern, std::string_view text) noexcept;

  // The dictionaries' name of the wrapper of a product of type `type`.
  std::string wrapperClassName(std::type_info const& type);

  class OutputCommands {
  public:
    // Throws Configuration naming a malformed rule; `where` names the
    // module in the message.
    OutputCommands(std::vector<std::string> const& rules, std::string const& where);

    bool keeps(std::string_view friendlyClass,
               std::string_view label,
               std::string_view instance,
               std::string_view process) const noexcept;
    // The same for a product of that type.
    bool keeps(std::type_info const& type,
               std::string_view label,
               std::string_view instance,
               std::string_view process) const;

  private:
    struct Rule {
      bool keep;
      bool all;
      std::string fields[4];
    };
    std::vector<Rule> rules_;
  };

  class ProductWriter {
  public:
    // `commands` (may be null: keep every product) must outlive the writer.
    explicit ProductWriter(EventFileWriter& file, OutputCommands const* commands = nullptr);
    ~ProductWriter();
    ProductWriter(ProductWriter const&) = delete;
    ProductWriter& operator=(ProductWriter const&) = delete;

    void write(EventPrincipal const& event);

    // Products written so far (over all events).
    std::size_t productsWritten() const noexcept { return productsWritten_; }

  private:
    struct Branch {
      std::type_index type;
      std::string label, instance, process;
      ProductID id;
      bool keep;
      TClass const* wrapper{nullptr};  // looked up when first written
      std::uint32_t index{0};          // in the file's branch table
    };
    Branch& branchFor(ProductInfo const& info);
    void noteUsedClasses();

    EventFileWriter& file_;
    OutputCommands const* commands_;
    std::unique_ptr<TBuffer> buffer_;
    std::size_t classesNoted_{0};
    std::vector<Branch> branches_;
    std::vector<std::pair<std::uint32_t, std::pair<std::size_t, std::size_t>>> pending_;  // branch, [begin, end)
    std::vector<EventFileProduct> products_;
    std::size_t productsWritten_{0};
  };

  class ProductReader {
  public:
    // Checks the file's classes and declares its products for the source
    // (art::detail::declareSourceProduct).  FileReadError naming the file
    // and the class on a class without dictionary or of another version.
    explicit ProductReader(EventFileReader& file);
    ~ProductReader();
    ProductReader(ProductReader const&) = delete;
    ProductReader& operator=(ProductReader const&) = delete;

    std::size_t size() const;
    EventID const& eventID(std::size_t i) const;
    std::string const& fileName() const;

    // Event `i` of the file with its products.  FileReadError naming the
    // file, the event and the class when a product cannot be read.
    std::unique_ptr<EventPrincipal> read(std::size_t i);

  private:
    struct Branch {
      TClass const* wrapper;
      int edProductOffset;
      ProductID id;  // this job's
    };

    EventFileReader& file_;
    std::vector<Branch> branches_;
    std::vector<std::pair<ProductID, ProductID>> idMap_;  // the file's -> this job's, sorted
    std::function<ProductID(ProductID)> map_;
  };

} // namespace art::detail

#endif
