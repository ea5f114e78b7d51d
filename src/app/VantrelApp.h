#pragma once
// The application object: prepares the platform, runs the receiver, with
// the main dialog modally or without a window, and ends when it ends.

class CVantrelApp {
public:
  CVantrelApp();
  // Returns false in every case: the application ends when the dialog (or,
  // without a window, the receiver) has ended, with no loop of its own.
  bool InitInstance(bool withWindow);
};
