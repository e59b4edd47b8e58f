// libpersistindex: the plug-in map of libpersistreflect.  It lists the
// product types whose dictionary libpersistreflect holds, in the order of
// classes_def.xml; TClass::GetClass loads libpersistreflect (same folder)
// the first time one of them is needed.  It links nothing of ours.

namespace {

  // One entry stands for each class registered in PersistReflect.cc, 64 in all: the text after
  // "LCGReflex/" is the name given to the matching Entry there, down to the space in "> >". A new
  // product type therefore needs a line here and an Entry there, with the same spelling; a name
  // that stands in one place and not in the other breaks the link between looking a class up and
  // loading the library that registers it. Both the characters and the pointers are const, so the
  // table is fixed data that needs no construction at load time.
  const char* const persistedClasses[] = {
    "LCGReflex/kelopyx::DAQHit",
    "LCGReflex/std::vector<kelopyx::DAQHit>",
    "LCGReflex/std::vector<std::vector<kelopyx::DAQHit> >",
    "LCGReflex/kelopyx::DCM",
    "LCGReflex/kelopyx::GroupedHitList<kelopyx::DCM>",
    "LCGReflex/std::vector<kelopyx::GroupedHitList<kelopyx::DCM> >",
    "LCGReflex/kelopyx::TDC",
    "LCGReflex/kelopyx::GroupedHitList<kelopyx::TDC>",
    "LCGReflex/std::vector<kelopyx::GroupedHitList<kelopyx::TDC> >",
    "LCGReflex/kelopyx::TriggerDecision",
    "LCGReflex/std::vector<kelopyx::TriggerDecision>",
    "LCGReflex/kelopyx::Track3D",
    "LCGReflex/std::vector<kelopyx::Track3D>",
    "LCGReflex/kelopyx::Track",
    "LCGReflex/std::vector<kelopyx::Track>",
    "LCGReflex/kelopyx::Cluster",
    "LCGReflex/std::vector<kelopyx::Cluster>",
    "LCGReflex/std::pair<art::Ptr<kelopyx::Track3D>,art::Ptr<std::vector<kelopyx::DAQHit> > >",
    "LCGReflex/std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track3D> >",
    "LCGReflex/std::pair<art::Ptr<kelopyx::Track>,art::Ptr<std::vector<kelopyx::DAQHit> > >",
    "LCGReflex/std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track> >",
    "LCGReflex/std::pair<art::Ptr<kelopyx::Cluster>,art::Ptr<std::vector<kelopyx::DAQHit> > >",
    "LCGReflex/std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Cluster> >",
    "LCGReflex/std::pair<art::Ptr<kelopyx::TriggerDecision>,art::Ptr<std::vector<kelopyx::DAQHit> > >",
    "LCGReflex/std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::TriggerDecision> >",
    "LCGReflex/art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void>",
    "LCGReflex/art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void>",
    "LCGReflex/art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>",
    "LCGReflex/art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void>",
    "LCGReflex/art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void>",
    "LCGReflex/art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void>",
    "LCGReflex/art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void>",
    "LCGReflex/art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void>",
    "LCGReflex/kelopyx::EventHeader",
    "LCGReflex/art::Wrapper<kelopyx::EventHeader>",
    "LCGReflex/art::Wrapper<std::vector<std::vector<kelopyx::DAQHit> > >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::DCM> > >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::TDC> > >",
    "LCGReflex/art::Wrapper<kelopyx::GroupedHitList<kelopyx::DCM> >",
    "LCGReflex/art::Wrapper<kelopyx::GroupedHitList<kelopyx::TDC> >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::TriggerDecision> >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::Track3D> >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::Track> >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::DAQHit> >",
    "LCGReflex/art::Wrapper<std::vector<kelopyx::Cluster> >",
    "LCGReflex/art::Wrapper<art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void> >",
    "LCGReflex/art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void> >",
    "LCGReflex/art::Wrapper<art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void> >",
    "LCGReflex/art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void> >",
    "LCGReflex/art::Wrapper<art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void> >",
    "LCGReflex/art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void> >",
    "LCGReflex/art::Wrapper<art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void> >",
    "LCGReflex/art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void> >",
    "LCGReflex/art::Ptr<std::vector<kelopyx::DAQHit> >",
    "LCGReflex/art::Ptr<kelopyx::Track3D>",
    "LCGReflex/art::Ptr<kelopyx::Track>",
    "LCGReflex/art::Ptr<kelopyx::Cluster>",
    "LCGReflex/art::Ptr<kelopyx::TriggerDecision>",
    "LCGReflex/kelopyx::Plane",
    "LCGReflex/kelopyx::Cell",
    "LCGReflex/kelopyx::View",
    "LCGReflex/kelopyx::CompareDAQHit<kelopyx::TDC>",
    "LCGReflex/kelopyx::ADC",
    "LCGReflex/kelopyx::TriggerMask",
  };

} // namespace

// Hands the table to whoever loaded the library, through two output arguments. C linkage keeps the
// symbol's name unmangled, so that it can be looked up by that plain name, and the default
// visibility exports it even when the library is built with hidden symbols. The caller gets a
// pointer into the library's own static data: it must not free it or write to it, and the pointer
// holds for as long as the library stays loaded.
extern "C" __attribute__((visibility("default"))) void SEAL_CAPABILITIES(const char**& names, int& n)
{
  // The map's callers take the names as `const char**`; the array itself is
  // never written through it.
  names = const_cast<const char**>(persistedClasses);
  // The table has no closing null entry, so the count is what tells the caller where to stop. It
  // follows from the array itself: with 8-byte pointers, 64 names take 512 bytes, and 512 / 8 =
  // 64. Adding a line changes it without further edits. The division works because
  // persistedClasses is an array here; on a plain pointer it would give 1.
  n = static_cast<int>(sizeof persistedClasses / sizeof persistedClasses[0]);
}
