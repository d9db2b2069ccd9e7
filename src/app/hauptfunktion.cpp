#include "app/hauptfunktion.hpp"

namespace zuq::app {

int hauptfunktion(int, char**) { return 0; }

}  // namespace zuq::app
