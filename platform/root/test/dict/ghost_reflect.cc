// A dictionary that defines none of the classes its map lists.
extern "C" int kelotest_ghost_reflect_loaded() { return 1; }
