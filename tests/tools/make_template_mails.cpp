// Builds one mail from every HTML template under a template root, as the
// application does after the wizard: the template's files are copied into
// the main preview folder, the HTML file list is that folder's listing and
// the template name is the folder's name. For
// tests/interop/test_template_mail.py, which parses them back.
//
//   make_template_mails <template root> <folder>
//
// Writes <folder>/<n>.eml (the SMTP DATA form, dot transparency applied) and
// <folder>/manifest.json: for each mail the template's name (UTF-8), its
// folder as FindTemplateFolder gives it back, and the HTML file list.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Coder.h"
#include "delivery/Mailcreate.h"
#include "delivery/Mailmessage.h"
#include "delivery/Net.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "support/JsonText.h"

namespace {

// Template folders under `root` (file-system names), depth first in name
// order; "preview" folders are no category.
void FindTemplates(const std::filesystem::path& root, std::vector<std::filesystem::path>& out) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory() && entry.path().filename() != "preview") folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders) {
        if (std::filesystem::is_regular_file(f / "index.html")) out.push_back(f);
        FindTemplates(f, out);
    }
}

std::string Cp932Path(const std::string& fs) {
    std::string path;
    if (!PathFromFsName(fs, path)) {
        std::fprintf(stderr, "make_template_mails: CP932 cannot name %s\n", fs.c_str());
        std::exit(2);
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_template_mails <template root> <folder>\n");
        return 2;
    }
    const std::string root = Cp932Path(argv[1]) + "/";
    const std::string out = Cp932Path(argv[2]) + "/";
    std::vector<std::filesystem::path> templates;
    FindTemplates(argv[1], templates);

    AppPaths paths;
    paths.htmlTemplateRoot = root;
    paths.tempFolder = out + "tmp/";
    paths.mainPreviewFolder = paths.tempFolder + "PelvaneMainPreview/";
    CreateFolder(out);
    CreateFolder(paths.tempFolder);
    CreateFolder(paths.mainPreviewFolder);
    SetAppPaths(paths);

    TPVDatabase book;
    book.FieldNames = {"Mail Address", "Name"};
    book.FieldNames.resize(20);
    book.Records[0].Values = {"hanako@example.jp", Utf8ToCp932("鈴木花子")};
    book.Records[0].Values.resize(20);
    book.Count = 1;

    std::string manifest = "[\n";
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const std::string folder = Cp932Path(templates[i].string()) + "/";
        const std::string name = Cp932Path(templates[i].filename().string());
        ClearMainPreview();
        CopyFolderFiles(folder, paths.mainPreviewFolder);
        std::vector<std::string> htmlFiles;
        ListFolderFiles(paths.mainPreviewFolder, htmlFiles);

        TNetModule net;
        net.SetAgent("PelvanePersonal", "1.0");
        net.SetSmtpServer("mail.example.jp", "sample-user", "");
        net.SetMode(0);
        net.SetHeaderCharset(HeaderCharsetFor(TPlatformLanguage::Japanese));
        const TMailHeaderTexts h{"sender@example.jp", Utf8ToCp932("ペルベーン"),
                                 Utf8ToCp932("[[Name]]様へのご案内"), "[[Mail Address]]"};
        const std::vector<std::string> body = {"[[Name]]" + Utf8ToCp932("様"),
                                               Utf8ToCp932("HTML メールをご覧いただけない方への本文です。")};
        if (BuildMergedMail(net, 0, h, true, name, htmlFiles, {}, body, book) != kMailReady) {
            std::fprintf(stderr, "make_template_mails: %s: the mail was not built\n", templates[i].c_str());
            return 1;
        }
        const std::string eml = std::to_string(i + 1) + ".eml";
        TFileSink sink(out + eml);
        std::string problem;
        if (net.WriteMessage(sink, true, &problem) != kMessageWritten || !sink.Close()) {
            std::fprintf(stderr, "make_template_mails: %s: %s\n", templates[i].c_str(), problem.c_str());
            return 1;
        }
        std::string files = "[";
        for (std::size_t k = 0; k < htmlFiles.size(); ++k)
            files += (k ? ", " : "") + JsonText(Cp932ToUtf8(htmlFiles[k]));
        manifest += std::string(i ? ",\n" : "") + "  {\"name\": " + JsonText(Cp932ToUtf8(name)) +
                    ", \"eml\": " + JsonText(eml) + ", \"folder\": " + JsonText(templates[i].string() + "/") +
                    ", \"found\": " + JsonText(FsName(FindTemplateFolder(name))) + ", \"files\": " + files +
                    "]}";
    }
    manifest += "\n]\n";
    TFileSink m(out + "manifest.json");
    return m.Write(manifest) && m.Close() ? 0 : 1;
}
