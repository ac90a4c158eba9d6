/*
 * Hooks one callback to two observables and a plain model through a single connectChanges call,
 * then checks that clearing the connections silences all three.
 */
#include "settings/ConnectChanges.h"
#include "settings/Observable.h"

#include <gtest/gtest.h>
#include <sigc++/signal.h>

#include <string>

namespace kanvel {
namespace {

struct Model {
  sigc::signal<void()> signalChanged;
};

TEST(ConnectChanges, EveryObservedValueReachesTheCallbackUntilTheConnectionsGo) {
  Observable<int> number(1);
  Observable<std::string> name;
  Model model;
  std::vector<std::string> seen;
  std::vector<ScopedConnection> connections;
  // The argument count tells the sources apart: an observable passes its new value, while the
  // model's signal passes nothing.
  connectChanges(connections, [&](auto&&... value) { seen.push_back(sizeof...(value) ? "value" : "model"); }, number,
                 name, model);

  number = 2;
  name = std::string("jaw");
  model.signalChanged.emit();
  number = 2;  // no change, no call
  EXPECT_EQ(seen, (std::vector<std::string>{"value", "value", "model"}));

  // Destroying the ScopedConnection objects disconnects them, so seen stays at three entries.
  connections.clear();
  number = 3;
  model.signalChanged.emit();
  EXPECT_EQ(seen, (std::vector<std::string>{"value", "value", "model"}));
}

}  // namespace
}  // namespace kanvel
