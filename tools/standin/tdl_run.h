// Running the add-on: functions and their actions, collections over the company's objects and the bridge,
// request reports exported as XML, and the screens a user meets.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/err.h"
#include "tools/company/objects.h"
#include "tools/standin/host_readings.h"
#include "tools/standin/tally_xml.h"
#include "tools/standin/tdl_program.h"

namespace hisabot::standin {

// What the user does on one entry screen (Modify Variables): the texts typed into the
// fields that modify these variables, then Enter (accept) or Esc.
struct UserEntry {
  std::string report;
  bool accept = true;
  std::map<std::string, std::string> values;  // variable -> text
};

// One line of a displayed report: its visible fields' texts.
struct ShownLine {
  std::string line;
  std::vector<std::string> cells;
};

struct MessageBox {
  std::string title, text;
};

// What the runner needs from outside: the HTTP client and how Tally lays out its bodies.
struct RunHooks {
  std::function<Res<std::string>(const std::string& url, const std::string& body)> post;
  BodyStyle style{};
  std::string machineDate;  // YYYY-MM-DD
  HostReadings host{};
};

class Runner {
 public:
  Runner(const Program& program, const company::Company& company, RunHooks hooks);
  ~Runner();

  // Calls a function with its arguments; a fault of the add-on is an error naming its definition and line.
  Err call(const std::string& function, const std::vector<Value>& args = {});
  // Walks a collection and gives its objects' methods (a bridge collection posts its request).
  Res<std::vector<std::map<std::string, std::string>>> walk(const std::string& collection);
  // Evaluates an expression against the system variables.
  Res<Value> evaluate(const std::string& expr);

  // A variable's value; empty when the add-on has no such variable.
  Value variable(const std::string& name) const;
  Err setVariable(const std::string& name, Value v);
  // The company was changed: what was worked out from it before is read afresh.
  void companyChanged();

  std::deque<UserEntry> user;            // answers for the entry screens, in order
  std::vector<ShownLine> shown;          // the last displayed report
  std::map<std::string, Value> shownVariables;  // the system variables while it was shown
  std::vector<MessageBox> messages;      // every message box shown

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hisabot::standin
