#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>

#include "platform/python/python_session.h"
#include "platform/python/variables_reply.h"

class QLabel;
class QListView;
class QToolButton;

namespace app {

class PythonVariablesOverlay;

// The scenario screen's handle on its variables panel: reaches the panel only while one is attached.
class PythonVariablesController {
public:
    QCoro::Task<> refreshVariables();
    void clearVariables();

private:
    friend class PythonVariablesOverlay;
    void attach(PythonVariablesOverlay* overlay) { attached_ = overlay; }
    void detach() { attached_ = nullptr; }

    QPointer<PythonVariablesOverlay> attached_;
};

// The session's variables as rows: name, type and shortened value.
class PythonVariablesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, TypeRole, ValueRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    void setVariables(QList<norv::python::SessionVariable> rows);
    const QList<norv::python::SessionVariable>& variables() const { return rows_; }

private:
    QList<norv::python::SessionVariable> rows_;
};

// A small floating panel listing the user's variables in the persistent session; hidden while the session
// is not active or no variable is known.
class PythonVariablesOverlay : public QFrame {
    Q_OBJECT
public:
    using Executor = std::function<QCoro::Task<norv::python::SessionResult>(QString)>;

    PythonVariablesOverlay(Executor executor, bool sessionActive, PythonVariablesController* controller,
                           QWidget* parent = nullptr);
    ~PythonVariablesOverlay() override;

    // A new configuration from the screen: a session that became inactive empties the list; another
    // controller is attached in place of the old one.
    void update(bool sessionActive, PythonVariablesController* controller);

    QCoro::Task<> refreshVariables();
    void clearVariables();

    bool isLoading() const { return loading_; }
    bool isExpanded() const { return expanded_; }
    void toggleExpanded();
    const PythonVariablesModel& model() const { return model_; }
    QListView* list() const { return list_; }
    QToolButton* arrow() const { return arrow_; }

private:
    void redraw();

    Executor executor_;
    bool sessionActive_;
    PythonVariablesController* controller_ = nullptr;
    bool loading_ = false;
    bool expanded_ = true;
    PythonVariablesModel model_;
    QLabel* spinner_;
    QToolButton* arrow_;
    QListView* list_;
};

}  // namespace app
