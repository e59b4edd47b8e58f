#ifndef art_Framework_Principal_Principal_h
#define art_Framework_Principal_Principal_h
// The product stores behind runs, subruns and events.  A principal owns the
// products put into it (each in its art::Wrapper), finds them by type,
// module label, instance name and process, and serves references into its
// collection products by identity and index.

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Common/Wrapper.h"
#include "art/Persistency/Provenance/EventID.h"
#include "art/Persistency/Provenance/ProductID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace art {

  class Timestamp {
  public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(std::uint64_t v) : value_{v} {}
    constexpr std::uint64_t value() const noexcept { return value_; }

  private:
    std::uint64_t value_{0};
  };

  namespace detail {
    // A demangled type name without the default allocators, for messages.
    std::string friendlyTypeName(std::type_info const& type);

    // The process name of the running job; products put in this job carry it.
    std::string const& processName();
    void setProcessName(std::string name);

    // What the framework knows of a product: its type, the module label,
    // instance name and process that made it, and its identity in this job.
    struct ProductInfo {
      std::type_info const* type{nullptr};
      std::string label;
      std::string instance;
      std::string process;
      ProductID id;
    };
  }

  class Principal : public EDProductGetter {
  public:
    Principal() = default;
    Principal(Principal const&) = delete;
    Principal& operator=(Principal const&) = delete;

    // The product of that type, label and instance, or null.  With a
    // process name, only that process's product; without one, the newest:
    // this job's, else the last one taken in (from the input).
    void const* find(std::type_info const& type,
                     std::string const& label,
                     std::string const& instance,
                     ProductID* id = nullptr,
                     std::string const& process = {}) const;
    bool contains(ProductID id, std::type_info const& type) const;

    // Takes the product over, as this job's.  An association is also stored
    // seen from its other side.  The caller has checked that it may be put.
    template <typename T>
    void put(std::unique_ptr<T> product, std::string const& label, std::string const& instance, ProductID id)
    {
      putWrapped(std::make_unique<Wrapper<T>>(std::move(product)), label, instance, detail::processName(), id);
    }

    // Takes over a product that is already wrapped (as read from a file),
    // made by `process`.
    void putWrapped(std::unique_ptr<EDProduct> product,
                    std::string label,
                    std::string instance,
                    std::string process,
                    ProductID id);

    // Calls f(ProductInfo const&, EDProduct const&) for every product put,
    // in the order they were put (the other sides of associations are not
    // products of their own and are left out).
    template <typename F>
    void forEachProduct(F&& f) const
    {
      for (auto const& e : entries_)
        if (!e.partner) f(std::as_const(e.info), std::as_const(*e.product));
    }

    void const* getElement(ProductID id, std::size_t key, std::type_info const& element) const override;

  private:
    struct Entry {
      detail::ProductInfo info;
      bool partner;
      std::unique_ptr<EDProduct> product;
    };

    std::vector<Entry> entries_;
  };

  class RunPrincipal : public Principal {
  public:
    RunPrincipal(RunNumber_t run, Timestamp time) : run_{run}, time_{time} {}
    RunNumber_t run() const noexcept { return run_; }
    Timestamp beginTime() const noexcept { return time_; }

  private:
    RunNumber_t run_;
    Timestamp time_;
  };

  class SubRunPrincipal : public Principal {
  public:
    SubRunPrincipal(RunNumber_t run, SubRunNumber_t subRun, Timestamp time)
      : run_{run}, subRun_{subRun}, time_{time}
    {}
    RunNumber_t run() const noexcept { return run_; }
    SubRunNumber_t subRun() const noexcept { return subRun_; }
    Timestamp beginTime() const noexcept { return time_; }

  private:
    RunNumber_t run_;
    SubRunNumber_t subRun_;
    Timestamp time_;
  };

  class EventPrincipal : public Principal {
  public:
    EventPrincipal(EventID id, Timestamp time) : id_{id}, time_{time} {}
    EventID const& id() const noexcept { return id_; }
    Timestamp time() const noexcept { return time_; }

  private:
    EventID id_;
    Timestamp time_;
  };

} // namespace art

#endif
