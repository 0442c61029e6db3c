// Program entry of the runtime: registers the script engines and the
// library classes, then hands the process to the application object.
#include "app/application.h"
#include "app/console_interrupt.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "library/library_classes.h"
#include "library/system/error_trace.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the blocked SIGINT.
  core::InstallConsoleInterrupt();
  vbs::RegisterVbscriptEngine();
  jscript::RegisterJScriptEngine();
  library::RegisterLibraryClasses();
  library::InstallErrorTraceFactory();
  return core::Application::Instance().Run(argc, argv);
}
