#pragma once
// Everything of the async runtime in one include.

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/main_loop_executor.h"
#include "core/async/manual_executor.h"
#include "core/async/race.h"
#include "core/async/sleep.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
