// A fresh machine over a scratch directory for the kit's service tests: drive C: and the current
// directory are the scratch directory, the local console is captured.
#pragma once
#include "machine_fixture.h"

namespace services_test {

using machine_test::capture;
using machine_test::HaltedWith;
using machine_test::local_console;
using machine_test::throw_halt;

class MachineTest : public machine_test::MachineTest {
  protected:
    MachineTest() : machine_test::MachineTest("acdoor-services-") {}
};

}  // namespace services_test
