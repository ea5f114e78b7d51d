#pragma once
// The application object: prepares the platform, runs the main dialog
// modally and ends when it ends.

class CVantrelApp {
public:
  CVantrelApp();
  // Returns false in every case: the application ends when the dialog has
  // ended, with no loop of its own.
  bool InitInstance();
};
