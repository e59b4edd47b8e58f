#ifndef PYXBaseDataProducts_PersistFields_h
#define PYXBaseDataProducts_PersistFields_h
// kelopyx::persist::Fields: the member-wise write and read of our persisted
// record classes, defined in the product dictionary (PersistReflect.cc).
// Each record with private members names it a friend, so that the
// dictionary reaches every member without widening the classes' interface.

namespace kelopyx::persist {
  struct Fields;
}

#endif
