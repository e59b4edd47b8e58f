// Plug-in map listing a class that its dictionary libghostreflect.so does
// not define.
extern "C" void SEAL_CAPABILITIES(char const**& names, int& n)
{
  static char const* const list[] = {"LCGReflex/kelotest::Ghost"};
  names = const_cast<char const**>(list);
  n = 1;
}
