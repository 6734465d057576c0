#include "analysis/analysis.h"

namespace vumara::analysis {}
