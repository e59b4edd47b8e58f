#ifndef KELO_ROOT_TEST_DICT_TESTCLASSES_H
#define KELO_ROOT_TEST_DICT_TESTCLASSES_H
// Classes of the dictionary test: their dictionary is libroottestreflect.so,
// found through the plug-in map libroottestindex.so.

#include <string>
#include <vector>

namespace kelotest {

  struct Widget {
    int id{0};
    double weight{0};
    std::string label;
    std::vector<short> marks;
  };

  struct Stamp {
    double when{0};
  };
  struct Tagged {
    int tag{0};
  };

  // Tagged sits after Stamp: its offset is not 0.
  template <typename T>
  struct Holder : Stamp, Tagged {
    std::vector<T> items;
  };

  inline constexpr short widgetVersion = 7;
  inline constexpr short holderVersion = 3;

}

#endif
