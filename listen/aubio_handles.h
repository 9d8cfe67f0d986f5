#pragma once
// Owning handles for the aubio library's objects, each freed by its own
// del_ function. The library reports a refused set-up as a null pointer.

#include <aubio/aubio.h>

#include <memory>

namespace listen {

template <auto Fn>
struct TAubioDelete {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};

using TAubioVector = std::unique_ptr<fvec_t, TAubioDelete<del_fvec>>;
using TAubioPitch = std::unique_ptr<aubio_pitch_t, TAubioDelete<del_aubio_pitch>>;

}  // namespace listen
