/*
 * Moves fragments into and out of raw events, holds the process's one event queue and turns a
 * plug-in's name into a generator.
 */
#include "artdaq-core/Core/GlobalQueue.hh"
#include "artdaq-core/Data/RawEvent.hh"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "cetlib/plugin_loader.h"

#include <stdexcept>

void
artdaq::RawEvent::insertFragment(FragmentPtr&& fragment)
{
  if (!fragment) throw std::invalid_argument("RawEvent::insertFragment: a null fragment pointer was given.");
  fragments_.push_back(std::move(*fragment));
  // The move above took only the contents; this frees the emptied Fragment and leaves the caller's
  // pointer null.
  fragment.reset();
}

std::unique_ptr<artdaq::Fragments>
artdaq::RawEvent::releaseProduct()
{
  auto result = std::make_unique<Fragments>(std::move(fragments_));
  fragments_.clear();
  return result;
}

artdaq::RawEventQueue&
artdaq::getGlobalQueue(std::size_t maxSize)
{
  static RawEventQueue queue{maxSize};
  return queue;
}

std::unique_ptr<artdaq::FragmentGenerator>
artdaq::makeFragmentGenerator(std::string const& name, fhicl::ParameterSet const& pset)
{
  using maker_t = FragmentGenerator* (*)(fhicl::ParameterSet const&);
  // The cast is unchecked, so maker_t must match the function that DEFINE_ARTDAQ_GENERATOR
  // defines.
  auto const make = reinterpret_cast<maker_t>(cet::load_plugin_symbol(name, "generator", "artdaq_make_generator"));
  return std::unique_ptr<FragmentGenerator>{make(pset)};
}
