#ifndef art_Framework_Principal_Principal_h
#define art_Framework_Principal_Principal_h
// The product stores behind runs, subruns and events.  A principal owns the
// products put into it, finds them by type, module label and instance name,
// and serves references into its collection products by identity and index.

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Provenance/EventID.h"
#include "art/Persistency/Provenance/ProductID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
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

    class ProductHolderBase {
    public:
      virtual ~ProductHolderBase() = default;
      virtual void const* product() const noexcept = 0;
      virtual void const* element(std::size_t key, std::type_info const& element) const noexcept = 0;
    };

    template <typename T>
    struct vector_element {
      using type = void;
    };
    template <typename E, typename A>
    struct vector_element<std::vector<E, A>> {
      using type = E;
    };

    template <typename T>
    class ProductHolder final : public ProductHolderBase {
    public:
      explicit ProductHolder(std::unique_ptr<T> p) : product_{std::move(p)} {}
      void const* product() const noexcept override { return product_.get(); }
      void const* element(std::size_t key, std::type_info const& element) const noexcept override
      {
        using E = typename vector_element<T>::type;
        if constexpr (!std::is_void_v<E>) {
          if (typeid(E) == element && key < product_->size()) return &(*product_)[key];
        }
        return nullptr;
      }

    private:
      std::unique_ptr<T> product_;
    };
  }

  class Principal : public EDProductGetter {
  public:
    Principal() = default;
    Principal(Principal const&) = delete;
    Principal& operator=(Principal const&) = delete;

    // The product of that type, label and instance, or null.
    void const* find(std::type_info const& type,
                     std::string const& label,
                     std::string const& instance,
                     ProductID* id = nullptr) const;
    bool contains(ProductID id, std::type_info const& type) const;

    // Takes the product over.  An association is also stored seen from its
    // other side.  The caller has checked that it may be put.
    template <typename T>
    void put(std::unique_ptr<T> product, std::string const& label, std::string const& instance, ProductID id)
    {
      if constexpr (detail::is_assns_v<T>) {
        auto partner = std::make_unique<typename T::partner_t>(product->swapped());
        add(typeid(typename T::partner_t), label, instance, id,
            std::make_unique<detail::ProductHolder<typename T::partner_t>>(std::move(partner)), true);
      }
      add(typeid(T), label, instance, id, std::make_unique<detail::ProductHolder<T>>(std::move(product)), false);
    }

    void const* getElement(ProductID id, std::size_t key, std::type_info const& element) const override;

  private:
    struct Entry {
      std::type_index type;
      std::string label;
      std::string instance;
      ProductID id;
      bool partner;
      std::unique_ptr<detail::ProductHolderBase> holder;
    };
    void add(std::type_info const& type,
             std::string const& label,
             std::string const& instance,
             ProductID id,
             std::unique_ptr<detail::ProductHolderBase> holder,
             bool partner);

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
