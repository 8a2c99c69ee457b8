// How a view ends: from what happened to the relay and to the view itself,
// the status alphaview exits with, or the signal it dies by.
#ifndef VIEW_MODEL_ENDING_H_
#define VIEW_MODEL_ENDING_H_

struct ViewEnd {
  int relay_status = 0;      // the relay's end as a shell shows it
  int sent_signal = 0;       // what the view ended the relay with, or 0
  int view_signal = 0;       // a signal that ended the view, or 0
  bool by_deadline = false;  // --seconds ended the relay
  bool output_failed = false;
  int output_error = 0;       // errno of the failed write
  bool summary_lost = false;  // the summary could not be written
  bool not_recorded = false;  // the run, or part of it, was not recorded
  bool unreached = false;     // ended as the recorder had not reached it
  bool save_failed = false;   // the kept run could not be written
  bool unbegun = false;  // records claimed and never begun, as no call does
};

struct ViewExit {
  int status = 0;
  int signal = 0;  // die by this signal, if not 0
};

ViewExit ExitOfView(const ViewEnd& end);

// Whether the relay failed on its own, not by what the view asked of it.
bool RelayFailed(const ViewEnd& end);

#endif  // VIEW_MODEL_ENDING_H_
