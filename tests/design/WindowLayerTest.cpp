// The window layer: text at the widget edge, the error guard (also for
// event handlers that raise), the form base's modal results, commits when
// the focus leaves a control and actions re-evaluated after every handler,
// and the scripted dialog service driving a form that another form opens.
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "components/Exceptions.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/Form.h"
#include "design/windows/ScriptedDialogs.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::AppDialogs;
using test::Click;
using test::Find;
using test::Leave;
using test::ShowActive;
using test::TypeInto;

TEST(WidgetText, EngineTextCrossesTheWidgetEdgeAsWindows1252) {
  struct Case {
    std::string engine;
    QString shown;
  } cases[] = {
      {"M\xFCller", QString::fromUtf8("Müller")},
      {"Stra\xDF" "e", QString::fromUtf8("Straße")},
      {"\x80 5", QString::fromUtf8("€ 5")},
      {"plain", QStringLiteral("plain")},
      {"", QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToQt(c.engine), c.shown) << c.engine;
    EXPECT_EQ(FromQt(c.shown), c.engine) << c.engine;
  }
  // A character the code page lacks cannot reach the engine as itself.
  EXPECT_EQ(FromQt(QString::fromUtf8("Ж")), "?");
}

TEST(WidgetText, NameTypedIntoAnEditReachesTheEngineAsItsBytes) {
  QLineEdit edit;
  ShowActive(edit);
  TypeInto(&edit, QString::fromUtf8("Größe"));
  EXPECT_EQ(FromQt(edit.text()), "Gr\xF6\xDF" "e");
}

TEST(ErrorGuard, ShowsTheMessageOfWhatRaisedAndSwallowsIt) {
  struct Case {
    std::function<void()> handler;
    bool ok;
    std::vector<std::string> errors;
  } cases[] = {
      {[] {}, true, {}},
      {[] { throw DatabaseError("Table is read-only"); }, false, {"Table is read-only"}},
      {[] { throw std::runtime_error("disk full"); }, false, {"disk full"}},
      {[] { throw 42; }, false, {"Unknown error"}},
      // The silent exception stops the handler without a message.
      {[] { throw AbortError(); }, false, {}},
  };
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    EXPECT_EQ(RunGuarded(dialogs, nullptr, c.handler), c.ok);
    EXPECT_EQ(dialogs.Texts("error"), c.errors);
  }
}

// A widget whose key handler raises, outside any guard of ours.
class RaisingWidget : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent*) override { throw DatabaseError("raised in a key handler"); }
};

TEST(ErrorGuard, AnEventHandlerThatRaisesEndsInTheApplicationsErrorBox) {
  AppDialogs().Clear();
  RaisingWidget w;
  ShowActive(w);
  QTest::keyClick(&w, Qt::Key_X);
  EXPECT_EQ(AppDialogs().Texts("error"), std::vector<std::string>{"raised in a key handler"});
  // The event loop goes on.
  QTest::keyClick(&w, Qt::Key_Y);
  EXPECT_EQ(AppDialogs().Texts("error").size(), 2u);
  AppDialogs().Clear();
}

// A form with two edits; the first commits its text into `value` when it is
// left and refuses "bad"; OK (default) and Cancel; an action enabled while
// the value is not empty.
class SampleForm : public Form {
 public:
  explicit SampleForm(DialogService& dialogs) : Form(nullptr, dialogs, "SampleForm") {
    auto* layout = new QVBoxLayout(this);
    first = new QLineEdit(this);
    first->setObjectName("FirstEdit");
    second = new QLineEdit(this);
    second->setObjectName("SecondEdit");
    layout->addWidget(first);
    layout->addWidget(second);
    QPushButton* ok = MakeButton("OkBtn", "OK", ModalResult::Ok, [this] { okClicks++; });
    ok->setDefault(true);
    layout->addWidget(ok);
    layout->addWidget(MakeButton("CancelBtn", "Cancel", ModalResult::Cancel));
    layout->addWidget(MakeButton("FailBtn", "Fail", ModalResult::Ok,
                                 [] { throw DatabaseError("refused"); }));
    clear = MakeAction("ClearAction", "Clear", [this] { value.clear(); },
                       [this] { return !value.empty(); });
    CommitOnLeave(first, [this] {
      const std::string text = FromQt(first->text());
      if (text == "bad") throw DatabaseError("Value refused.");
      value = text;
      commits++;
    });
  }
  QLineEdit* first;
  QLineEdit* second;
  QAction* clear;
  std::string value;
  int commits = 0;
  int okClicks = 0;
};

TEST(Form, ButtonsCloseWithTheirModalResultUnlessTheirHandlerRaises) {
  struct Case {
    const char* button;
    ModalResult result;
    bool visibleAfter;
    std::vector<std::string> errors;
  } cases[] = {
      {"OkBtn", ModalResult::Ok, false, {}},
      {"CancelBtn", ModalResult::Cancel, false, {}},
      {"FailBtn", ModalResult::None, true, {"refused"}},
  };
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    SampleForm form(dialogs);
    ShowActive(form);
    Click(Find<QPushButton>(form, c.button));
    EXPECT_EQ(form.Result(), c.result) << c.button;
    EXPECT_EQ(form.isVisible(), c.visibleAfter) << c.button;
    EXPECT_EQ(dialogs.Texts("error"), c.errors) << c.button;
  }
}

TEST(Form, EscapeClosesWithCancelWithoutCommitting) {
  ScriptedDialogs dialogs;
  SampleForm form(dialogs);
  ShowActive(form);
  TypeInto(form.first, "bad");
  QTest::keyClick(form.first, Qt::Key_Escape);
  EXPECT_EQ(form.Result(), ModalResult::Cancel);
  EXPECT_TRUE(dialogs.log.empty());
  EXPECT_EQ(form.commits, 0);
}

TEST(Form, LeavingAControlCommitsItsValueAndActionsFollow) {
  ScriptedDialogs dialogs;
  SampleForm form(dialogs);
  ShowActive(form);
  EXPECT_FALSE(form.clear->isEnabled());
  TypeInto(form.first, QString::fromUtf8("Kö"));
  EXPECT_EQ(form.commits, 0);  // nothing before the focus leaves
  Leave(form.second);
  EXPECT_EQ(form.value, "K\xF6");
  EXPECT_TRUE(form.clear->isEnabled());
  form.clear->trigger();
  EXPECT_EQ(form.value, "");
  EXPECT_FALSE(form.clear->isEnabled());
}

TEST(Form, ARefusedValueIsShownAndKeepsThePreviousValue) {
  ScriptedDialogs dialogs;
  SampleForm form(dialogs);
  ShowActive(form);
  TypeInto(form.first, "good");
  Leave(form.second);
  TypeInto(form.first, "bad");
  Leave(form.second);
  EXPECT_EQ(form.value, "good");
  EXPECT_EQ(form.first->text(), "bad");
  EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"Value refused."});
  // The focus moved on normally.
  EXPECT_TRUE(form.second->hasFocus());
}

TEST(Form, EnterOnTheDefaultButtonCommitsTheFocusedEditFirst) {
  {
    ScriptedDialogs dialogs;
    SampleForm form(dialogs);
    ShowActive(form);
    TypeInto(form.first, "typed");
    QTest::keyClick(form.first, Qt::Key_Return);
    EXPECT_EQ(form.value, "typed");
    EXPECT_EQ(form.okClicks, 1);
    EXPECT_EQ(form.Result(), ModalResult::Ok);
  }
  {
    // A refused value stops the button: the form stays open.
    ScriptedDialogs dialogs;
    SampleForm form(dialogs);
    ShowActive(form);
    TypeInto(form.first, "bad");
    QTest::keyClick(form.first, Qt::Key_Return);
    EXPECT_EQ(form.okClicks, 0);
    EXPECT_EQ(form.Result(), ModalResult::None);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"Value refused."});
  }
}

TEST(ScriptedDialogs, DrivesAFormThatAnotherHandlerShowsModally) {
  ScriptedDialogs dialogs;
  dialogs.answers = {true, false};
  dialogs.inputs = {std::string("Kunden"), std::nullopt};
  dialogs.forms.push_back([](Form& f) {
    ShowActive(f);
    Click(Find<QPushButton>(f, "OkBtn"));
    return f.Result();
  });
  EXPECT_TRUE(dialogs.AskYesNo(nullptr, "First?", BoxKind::Confirmation));
  EXPECT_FALSE(dialogs.AskOkCancel(nullptr, "Second?", BoxKind::Information));
  EXPECT_FALSE(dialogs.AskYesNo(nullptr, "Unscripted?", BoxKind::Confirmation));
  std::string name = "old";
  EXPECT_TRUE(dialogs.InputBox(nullptr, "Name", "Table name", name));
  EXPECT_EQ(name, "Kunden");
  EXPECT_FALSE(dialogs.InputBox(nullptr, "Name", "Table name", name));
  EXPECT_EQ(name, "Kunden");

  SampleForm form(dialogs);
  EXPECT_EQ(form.ShowModal(), ModalResult::Ok);
  EXPECT_EQ(form.okClicks, 1);
  // Without a driver the form closes with Cancel and is never shown.
  SampleForm other(dialogs);
  EXPECT_EQ(other.ShowModal(), ModalResult::Cancel);
  EXPECT_EQ(dialogs.Texts("form"), (std::vector<std::string>{"SampleForm", "SampleForm"}));
  EXPECT_EQ(dialogs.Texts("yesno"), (std::vector<std::string>{"First?", "Unscripted?"}));
}

}  // namespace
}  // namespace vdb
