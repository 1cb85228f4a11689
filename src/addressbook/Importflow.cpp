/*
 * Builds the store of the chosen import columns, moves the preview's columns, and checks and lists
 * book titles, all without a window. BuildChosenStore's result is padded by MakePreviewStore, and
 * MoveColumn then works on that preview store.
 */
#include "addressbook/Importflow.h"

#include <algorithm>

#include "shell/Commonfunc.h"

ImportBuildResult BuildChosenStore(const TPVImportDatabase& file, const std::vector<bool>& chosen,
                                   bool useHeader, TPVDatabase& out) {
    ImportBuildResult result;
    // Columns past the chosen list or past the 200-column limit are never taken, so chosen[k] is
    // read only for k below this.
    const int columns = std::min<int>(static_cast<int>(chosen.size()), kImportColumnLimit);
    out.Clear();
    out.Count = file.Count;
    for (int i = 0; i < file.Count; ++i) {
        out.ResetRecord(i);
        TPVRecord& rec = out.Records[i];
        rec.Selected = 0;
        rec.SendState = TPVDatabase::SendWaiting;
        const std::vector<std::string>& values = file.Records[i].Values;
        int next = 0;
        for (int k = 0; k < columns && k < static_cast<int>(values.size()); ++k) {
            // Chosen columns pack to the left in file order: with chosen {true,false,true} and the
            // line a,b,c,d, the record gets a and c in fields 0 and 1. Once FieldCount fields are
            // filled, further chosen columns are dropped.
            if (!chosen[k] || next >= TPVDatabase::FieldCount) continue;
            rec.Values[next++] = values[k];
        }
    }
    out.LoadDefaultFieldNames();
    out.FieldNames.resize(TPVDatabase::FieldCount);
    if (useHeader && out.Count > 0) {
        // The count comes from the file's first line but the names come from the store's first
        // record. For a,b,c,d above, field 0 is named a, field 1 is named c, and fields 2 and 3
        // get the empty values past the chosen ones.
        const int firstColumns = static_cast<int>(file.Records[0].Values.size());
        for (int j = 0; j < firstColumns && j < TPVDatabase::FieldCount; ++j)
            out.FieldNames[j] = out.Records[0].Values[j];
        out.DeleteRecord(0);
    }
    // The flag is taken before the trim below, so it also covers the lines the loader stopped
    // before.
    if (file.Overflow || out.Count > TPVDatabase::MaxRecords) result.tooManyRecords = true;
    while (out.Count > TPVDatabase::MaxRecords) out.DeleteRecord(out.Count - 1);

    // File records that are still in the store (the header's names included).
    const int lastKept = out.Count + (useHeader && file.Count > 0 ? 1 : 0);
    // File record r survives as store record r, or as r − 1 with a header. So with a header and
    // 1,000 kept records, file records 0 to 1,000 count, and a lossy value counts only in a column
    // that was taken.
    for (const auto& [record, column] : file.LossyValues) {
        if (record < lastKept && column < columns && chosen[column]) ++result.lossyValues;
    }
    return result;
}

void MakePreviewStore(const TPVDatabase& chosen, TPVDatabase& preview) {
    preview.CopyFrom(chosen);
    preview.FieldNames = chosen.FieldNames;
    preview.PadFields(TPVDatabase::FieldCount);
}

void MoveColumn(TPVDatabase& store, int from, int to) {
    const int last = TPVDatabase::FileFieldCount - 1;
    if (from < 0 || to < 0 || from > last || to > last || from == to) return;
    for (int i = 0; i < store.Count; ++i) {
        std::vector<std::string>& v = store.Records[i].Values;
        if (static_cast<int>(v.size()) <= std::max(from, to)) v.resize(std::max(from, to) + 1);
        if (from < to) {
            // Moving from 1 to 3 turns a,b,c,d into a,c,d,b; moving from 3 to 1 (the else branch)
            // turns it into a,d,b,c.
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
        } else {
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
        }
    }
}

std::string BookTitleProblem(const std::string& title) {
    // An empty title, or one of blanks and tabs only, is blank. The checks run in this order, so
    // the first one that fails gives the message.
    if (title.find_first_not_of(" \t") == std::string::npos) return "Please enter a title.";
    if (title == "." || title == "..")
        return "\".\" and \"..\" cannot be the title of an Address Book. Please use another name.";
    if (title.size() > kBookTitleMaxBytes) return "That title is too long. Please use a shorter name.";
    for (unsigned char c : title) {
        // Neither "/" nor a control character is ever a trail byte in CP932.
        if (c == '/') return "A title cannot contain \"/\". Please use another name.";
        if (c < 0x20 || c == 0x7F)
            return "A title cannot contain a control character. Please use another name.";
    }
    return std::string();
}

std::vector<std::string> ListBookTitles(const std::string& folder) {
    std::vector<std::string> files, titles;
    ListFolderFiles(folder, files);
    const std::string ext = ".csv";
    for (const std::string& name : files) {
        // The name must be longer than the extension, so a file named just .csv gives no title.
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            titles.push_back(name.substr(0, name.size() - ext.size()));
    }
    return titles;
}
