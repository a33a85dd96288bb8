// Temporary: replaced by the real transcode.
#include "transcode.h"
namespace engine {
int run_transcode() { return 0; }
}  // namespace engine
