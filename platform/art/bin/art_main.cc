// Runs a framework job on its own: art -c job.fcl
#include "art/Framework/Art/artapp.h"

int
main(int argc, char** argv)
{
  return artapp(argc, argv);
}
