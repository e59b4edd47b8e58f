// The plug-in map of the event I/O tests' dictionary (libarttestioreflect.so
// in the same folder): the classes of the test plug-ins' products.

extern "C" void
SEAL_CAPABILITIES(const char**& names, int& n)
{
  static const char* classes[]{
    "LCGReflex/std::vector<int>",
    "LCGReflex/std::vector<double>",
    "LCGReflex/art::Ptr<int>",
    "LCGReflex/art::Ptr<double>",
    "LCGReflex/art::Assns<int,double,void>",
    "LCGReflex/art::Wrapper<std::vector<int> >",
    "LCGReflex/art::Wrapper<std::vector<double> >",
    "LCGReflex/art::Wrapper<art::Assns<int,double,void> >",
  };
  names = classes;
  n = static_cast<int>(sizeof classes / sizeof classes[0]);
}
