// Named like a plug-in map but without SEAL_CAPABILITIES: the scan skips it.
extern "C" void SEAL_CAPABILITIES_OF_SOMETHING_ELSE(char const**& names, int& n)
{
  names = nullptr;
  n = 0;
}
