// Stands in for the snapshot writer in builds without a painter
// (-DLIFTSIM_PAINTER=none): the headless backend calls it when
// VISMO_SNAPSHOT is set, and the run goes on without pictures.
#include <cstdio>

#include "snapshot.h"

namespace vismo {

std::unique_ptr<Snapshot> make_snapshot(const std::string& path, int /*width*/, int /*height*/) {
  std::fprintf(stderr,
               "vismo: VISMO_SNAPSHOT needs a painter (configured with LIFTSIM_PAINTER=none); "
               "%s is not written\n",
               path.c_str());
  return nullptr;
}

}  // namespace vismo
