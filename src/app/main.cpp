// Entry point: the platform's application object, then our start-up.

#include "app/VantrelApp.h"
#include "platform/Application.h"

namespace {
CVantrelApp theApp;
}

int main(int argc, char** argv) {
  platform::Application platformApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
