// A later folder's plug-in map: kelotest::Widget is shadowed by the first
// folder's map; kelotest::Gadget is only here, and its dictionary
// libroottestreflect.so does not exist in this folder.
extern "C" void SEAL_CAPABILITIES(char const**& names, int& n)
{
  static char const* const list[] = {"LCGReflex/kelotest::Widget", "LCGReflex/kelotest::Gadget"};
  names = const_cast<char const**>(list);
  n = 2;
}
