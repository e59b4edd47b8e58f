/*
 * Keeps one block of raw data as a vector of 64-bit words beside three plain identity fields. A
 * producer sizes the payload first, through the constructor or resize, and then writes through the
 * word or byte pointers, which point straight into that vector. Setting an ID or the type leaves
 * the payload untouched, and a copy of a fragment owns a separate payload.
 */
#ifndef artdaq_core_Data_Fragment_hh
#define artdaq_core_Data_Fragment_hh
// artdaq::Fragment: one block of raw data, a payload of 64-bit words with a
// fragment ID and a sequence ID.
//
//   auto frag = std::make_unique<artdaq::Fragment>(nwords);
//   frag->setFragmentID(0);
//   frag->setSequenceID(1);
//   std::memcpy(frag->dataBeginBytes(), bytes, nbytes);

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace artdaq {

  class Fragment {
  public:
    using RawDataType = std::uint64_t;
    using fragment_id_t = std::uint16_t;
    using sequence_id_t = std::uint64_t;
    using type_t = std::uint8_t;

    static constexpr type_t InvalidFragmentType = 0;

    Fragment() = default;
    // The words start at zero, so bytes a caller leaves unwritten at the end read as 0.
    explicit Fragment(std::size_t payload_words) : payload_(payload_words, 0) {}

    fragment_id_t fragmentID() const noexcept { return fragmentID_; }
    void setFragmentID(fragment_id_t id) noexcept { fragmentID_ = id; }
    sequence_id_t sequenceID() const noexcept { return sequenceID_; }
    void setSequenceID(sequence_id_t id) noexcept { sequenceID_ = id; }
    type_t type() const noexcept { return type_; }
    void setUserType(type_t t) noexcept { type_ = t; }

    // Payload size in words and in bytes.
    std::size_t dataSize() const noexcept { return payload_.size(); }
    // A multiple of 8, as 4 words give 32 bytes; data that ends inside a word needs its true
    // length kept elsewhere.
    std::size_t dataSizeBytes() const noexcept { return payload_.size() * sizeof(RawDataType); }
    // Growing appends zero words and shrinking drops words from the end. Growth may move the
    // storage, so fetch data pointers again afterwards.
    void resize(std::size_t payload_words) { payload_.resize(payload_words, 0); }

    RawDataType* dataBegin() noexcept { return payload_.data(); }
    RawDataType const* dataBegin() const noexcept { return payload_.data(); }
    RawDataType* dataEnd() noexcept { return payload_.data() + payload_.size(); }
    RawDataType const* dataEnd() const noexcept { return payload_.data() + payload_.size(); }
    std::uint8_t* dataBeginBytes() noexcept { return reinterpret_cast<std::uint8_t*>(payload_.data()); }
    std::uint8_t const* dataBeginBytes() const noexcept
    {
      return reinterpret_cast<std::uint8_t const*>(payload_.data());
    }

  private:
    fragment_id_t fragmentID_{0};
    sequence_id_t sequenceID_{0};
    type_t type_{InvalidFragmentType};
    std::vector<RawDataType> payload_;
  };

  using FragmentPtr = std::unique_ptr<Fragment>;
  using FragmentPtrs = std::list<FragmentPtr>;
  using Fragments = std::vector<Fragment>;

} // namespace artdaq

#endif
