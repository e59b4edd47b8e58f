// Plug-in map of the test dictionary libroottestreflect.so.
extern "C" void SEAL_CAPABILITIES(char const**& names, int& n)
{
  static char const* const list[] = {"LCGReflex/kelotest::Widget",
                                     "LCGReflex/kelotest::Holder<kelotest::Widget>",
                                     "kelotest::Tagged"};  // without the prefix: taken as it is
  names = const_cast<char const**>(list);
  n = 3;
}
