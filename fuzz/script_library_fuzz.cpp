// Stored scripts and templates come from other users' rows. The first byte picks the reader: a script row
// (CustomScriptModel::fromJson), a template row (AutomationTemplateModel::fromJson and its nodes), or a bare
// template_data object read into nodes. Reading gives a model or a format error, never a crash, and nodes
// read back keep the graph's rules.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/features/automation/models/automation_template_model.h"
#include "app/features/automation/models/custom_script_model.h"
#include "fuzz/fuzz_check.h"

namespace {

void checkNodes(const QList<app::ScriptNodePtr>& nodes) {
    QSet<QString> ids;
    for (const app::ScriptNodePtr& node : nodes) {
        NORV_FUZZ_CHECK(!ids.contains(node->id));
        ids.insert(node->id);
        NORV_FUZZ_CHECK(node->isCustomScript);
        NORV_FUZZ_CHECK(node->customScriptExecutionModes.size() == node->customScriptCells.size());
        NORV_FUZZ_CHECK(QSet<QString>(node->nextNodeIds.begin(), node->nextNodeIds.end()).size() ==
                        node->nextNodeIds.size());
    }
    for (const app::ScriptNodePtr& node : nodes)
        for (const QString& previous : node->previousNodeIds) NORV_FUZZ_CHECK(ids.contains(previous));
    // Written and read again, the nodes keep their ids, cells and links.
    app::AutomationTemplateModel again;
    again.templateData = app::AutomationTemplateModel::fromScriptNodes(nodes, QStringLiteral("u"),
                                                                       std::nullopt, QStringLiteral("n"));
    const QList<app::ScriptNodePtr> reread = again.toScriptNodes();
    NORV_FUZZ_CHECK(reread.size() == nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        NORV_FUZZ_CHECK(reread.at(i)->id == nodes.at(i)->id);
        NORV_FUZZ_CHECK(reread.at(i)->customScriptCells == nodes.at(i)->customScriptCells);
        NORV_FUZZ_CHECK(reread.at(i)->nextNodeIds == nodes.at(i)->nextNodeIds);
    }
    app::ScriptNode::calculateExecutionOrder(nodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const int reader = data[0] % 3;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    if (!document.isObject()) return 0;
    const QJsonObject object = document.object();
    try {
        if (reader == 0) {
            const app::CustomScriptModel script = app::CustomScriptModel::fromJson(object);
            NORV_FUZZ_CHECK(app::CustomScriptModel::fromJson(script.toJson()).id == script.id);
        } else if (reader == 1) {
            const app::AutomationTemplateModel model = app::AutomationTemplateModel::fromJson(object);
            NORV_FUZZ_CHECK(app::AutomationTemplateModel::fromJson(model.toJson()).templateData ==
                            model.templateData);
            checkNodes(model.toScriptNodes());
        } else {
            app::AutomationTemplateModel model;
            model.templateData = object;
            checkNodes(model.toScriptNodes());
        }
    } catch (const app::CustomScriptFormatError&) {
        return 0;
    } catch (const app::TemplateFormatError&) {
        return 0;
    }
    return 0;
}
