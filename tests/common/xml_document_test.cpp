// XML document: parse messages and the well-formed flag, navigation, texts and
// attributes, building documents, files, and hostile input (depth, size, damage).
#include "common/xml_document.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

// Declaration shared by the navigation fixture, the build tests and the file test. Parsed alone it
// is not well formed ("No root element"), yet its text is kept, so the build test starts from it
// and appends a root.
const std::wstring kDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Counts non-overlapping hits: after each hit the search resumes past its end, so "aaa" holds "aa"
// once. The part must not be empty, since an empty part matches at the same position again and
// again.
std::size_t CountOf(const std::wstring& text, const std::wstring& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(XmlDocumentParse, ReportsEachProblemAndWhetherTheStructureSurvived) {
    struct Case {
        const wchar_t* text;
        bool wellFormed;
        const wchar_t* error;
    };
    // The well-formed flag and the error text are separate results. A stray '<' adds a message but
    // keeps the flag true, while an unterminated construct, a missing or doubled root, or an
    // unmatched tag clears it. Messages are joined by ", " in the order the parser meets them,
    // with offsets counted in characters from the start of the text.
    const Case cases[] = {
        {L"", false, L"Empty document"},
        {L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", false, L"No root element"},
        {L"  \n\t", false, L"No root element"},
        {L"<a/>", true, L""},
        {L"<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<!-- c --><a x='1' y = \"2\"><![CDATA[<b>]]><?pi x?></a>\n<!-- t -->",
         true, L""},
        {L"<!DOCTYPE a [<!ENTITY e \"x>y\"><!-- ]> -->]><a/>", true, L""},
        // Quotes inside an instruction or a comment of the internal subset are text.
        {L"<!DOCTYPE r [ <?pi don't ?> ]><r>t</r>", true, L""},
        {L"<!DOCTYPE r [ <!-- it's \" --> <?pi a>b ?> ]><r/>", true, L""},
        {L"<!DOCTYPE r [ <?pi never ended ]><r/>", false, L"Doctype at offset 0 unterminated, No root element"},
        {L"<a/><b/><c/>", false, L"Root element has sibling"},
        {L"<a></b></a>", false, L"End tag 'b' at offset 3 does not match start tag 'a' at offset 0"},
        {L"</a>", false, L"No start tag for end tag 'a' at offset 0, No root element"},
        {L"<a/></a>", false, L"No start tag for end tag 'a' at offset 4"},
        {L"<a><b><c></a>", false, L"Element 'b' at offset 3 not ended, Element 'c' at offset 6 not ended"},
        {L"<a><b></a></b>", false, L"Element 'b' at offset 3 not ended, No start tag for end tag 'b' at offset 10"},
        {L"<a><b>", false, L"Element 'a' at offset 0 not ended, Element 'b' at offset 3 not ended"},
        // A '<' that starts no markup stays text and leaves the structure intact.
        {L"<a>1 < 2 <= 3</a>", true,
         L"Incorrect tag name character at offset 6, Incorrect tag name character at offset 10"},
        {L"<a>x<!y</a>", true, L"Incorrect ! tag at offset 4"},
        {L"<a>x<!-y</a>", true, L"Incorrect comment tag at offset 4"},
        {L"<a/><", true, L"Incorrect tag at offset 4"},
        {L"<a><!-- c</a>", false, L"Comment at offset 3 unterminated, Element 'a' at offset 0 not ended"},
        {L"<a><![CDATA[x</a>", false, L"CDATA Section at offset 3 unterminated, Element 'a' at offset 0 not ended"},
        {L"<?pi <a/>", false, L"Processing instruction at offset 0 unterminated, No root element"},
        {L"<!DOCTYPE a \"x><a/>", false, L"Doctype at offset 0 unterminated, No root element"},
        {L"<a b=1/>", false, L"Incorrect Element tag at offset 0, No root element"},
        {L"<a b=\"1/>", false, L"Incorrect Element tag at offset 0, No root element"},
        {L"<a b/>", false, L"Incorrect Element tag at offset 0, No root element"},
        {L"<a/ >", false, L"Incorrect Element tag at offset 0, No root element"},
        {L"<r><a b=\"1\"<c/></r>", false, L"Incorrect Element tag at offset 3"},
        {L"<a></ a></a>", false, L"Incorrect Element end tag at offset 3"},
        {L"<a></a", false, L"Incorrect Element end tag at offset 3, Element 'a' at offset 0 not ended"},
    };
    // A fresh document per case, so nothing from an earlier case can change the result.
    for (const Case& c : cases) {
        XmlDocument doc;
        EXPECT_EQ(doc.Parse(c.text), c.wellFormed) << c.text;
        EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << c.text;
        EXPECT_EQ(doc.Error(), c.error) << c.text;
        // Text returns the input unchanged, broken input included.
        EXPECT_EQ(doc.Text(), c.text);
    }
}

// Parse discards the earlier document's errors, levels and current element, whatever state they
// were in.
TEST(XmlDocumentParse, ReplacesThePreviousDocumentAndResetsThePosition) {
    XmlDocument doc;
    ASSERT_FALSE(doc.Parse(L"<a><b>"));
    ASSERT_TRUE(doc.Parse(L"<r><x>1</x></r>"));
    EXPECT_EQ(doc.Error(), L"");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(L"x"));
    ASSERT_TRUE(doc.Enter());
    // After the reparse, the level entered before and the chosen child are gone. There is no
    // current element, Leave has no level to return to, and the search starts again at the top.
    ASSERT_TRUE(doc.Parse(L"<s/>"));
    EXPECT_EQ(doc.TagName(), L"");
    EXPECT_FALSE(doc.Leave());
    EXPECT_TRUE(doc.FindElement(L"s"));
}

// The lower-case productid element shows that names match by case. The two item children with an
// other element between them show that repeated children are walked in document order.
class XmlDocumentNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        // The position starts before the first top-level element, so every test begins with a
        // FindElement.
        ASSERT_TRUE(doc_.Parse(kDeclaration + L"<!-- product -->\n<Product>\n"
                                              L"  <ProductID>4711</ProductID>\n"
                                              L"  <Downurl><Url_Down>http://a/x.bin</Url_Down></Downurl>\n"
                                              L"  <Dependent>\n"
                                              L"    <item><ProductID>1</ProductID></item>\n"
                                              L"    <other/>\n"
                                              L"    <item><ProductID>2</ProductID></item>\n"
                                              L"  </Dependent>\n"
                                              L"  <productid>lower</productid>\n"
                                              L"  <Status>1</Status>\n"
                                              L"</Product>\n"));
    }
    XmlDocument doc_;
};

TEST_F(XmlDocumentNavigation, FindsForwardAtEachLevelByExactName) {
    // At the top level nothing has been found yet, so there is no parent whose children could be
    // searched.
    EXPECT_FALSE(doc_.FindChildElement(L"ProductID")) << "no current element yet";
    EXPECT_FALSE(doc_.FindElement(L"product"));
    ASSERT_TRUE(doc_.FindElement(L"Product"));
    // FindElement searches the siblings after the current element. Product is the only top-level
    // element, so a second search fails.
    EXPECT_FALSE(doc_.FindElement(L"Product")) << "the search starts after the current element";

    ASSERT_TRUE(doc_.FindChildElement(L"Dependent"));
    // Product's children are ProductID, Downurl, Dependent, productid and Status in that order.
    // After Dependent the search only sees productid and Status.
    EXPECT_FALSE(doc_.FindChildElement(L"ProductID")) << "children before the current child are not searched";
    doc_.RewindChildren();
    EXPECT_TRUE(doc_.FindChildElement(L"ProductID"));
    // After ProductID has been chosen, the next child is Downurl, which the empty name takes.
    EXPECT_TRUE(doc_.FindChildElement(L"")) << "an empty name matches the next child";
    // Enter makes the chosen child the current element of a new level. Leave returns to its
    // parent, with that child still chosen.
    ASSERT_TRUE(doc_.Enter());
    EXPECT_EQ(doc_.TagName(), L"Downurl");
    EXPECT_TRUE(doc_.Leave());
    EXPECT_EQ(doc_.TagName(), L"Product");
}

TEST_F(XmlDocumentNavigation, WalksRepeatedChildrenInDocumentOrder) {
    ASSERT_TRUE(doc_.FindElement(L"Product"));
    ASSERT_TRUE(doc_.FindChildElement(L"Dependent"));
    ASSERT_TRUE(doc_.Enter());
    EXPECT_EQ(doc_.TagName(), L"Dependent");
    std::vector<std::wstring> ids;
    // The search skips the other element, and each Leave restores item as the chosen child.
    // Because of that, the next search starts after it and ends once the second item has been
    // read.
    while (doc_.FindChildElement(L"item")) {
        ASSERT_TRUE(doc_.Enter());
        std::wstring id;
        EXPECT_TRUE(ReadChildText(doc_, L"ProductID", id));
        ids.push_back(id);
        ASSERT_TRUE(doc_.Leave());
    }
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"1", L"2"}));
    // Leaving Dependent's level keeps Dependent as Product's chosen child, so the next child
    // search starts after it.
    ASSERT_TRUE(doc_.Leave());
    EXPECT_EQ(doc_.TagName(), L"Product");
    EXPECT_TRUE(doc_.FindChildElement(L"productid")) << "the next child after the one left";
    EXPECT_FALSE(doc_.Leave());
    // With no name, FindElement takes the next sibling of any name. Product has none.
    EXPECT_FALSE(doc_.FindElement()) << "Product has no sibling";
}

TEST_F(XmlDocumentNavigation, EnterAndLeaveRefuseWhenThereIsNoLevel) {
    EXPECT_FALSE(doc_.Enter()) << "no current element";
    EXPECT_FALSE(doc_.Leave()) << "already at the top";
    ASSERT_TRUE(doc_.FindElement(L"Product"));
    // The new level has no current element, so TagName and ElementText give empty strings and a
    // further Enter is refused.
    ASSERT_TRUE(doc_.Enter()); // no child chosen: the new level has no current element
    EXPECT_EQ(doc_.TagName(), L"");
    EXPECT_EQ(doc_.ElementText(), L"");
    EXPECT_FALSE(doc_.Enter());
    // At this level FindElement searches Product's children from the first one.
    EXPECT_TRUE(doc_.FindElement(L"Status"));
    EXPECT_EQ(doc_.ElementText(), L"1");
}

TEST_F(XmlDocumentNavigation, ReadChildTextFindsChildrenInAnyOrder) {
    ASSERT_TRUE(doc_.FindElement(L"Product"));
    std::wstring status = L"unchanged";
    std::wstring id;
    std::wstring missing = L"default";
    std::wstring url;
    // ReadChildText searches all children of the current element whatever child is chosen. Here it
    // finds Status, the last child, and then ProductID, the first. On failure it leaves the output
    // as it was.
    EXPECT_TRUE(ReadChildText(doc_, L"Status", status)); // the last child first
    EXPECT_TRUE(ReadChildText(doc_, L"ProductID", id));
    EXPECT_FALSE(ReadChildText(doc_, L"Missing", missing));
    EXPECT_FALSE(ReadChildText(doc_, L"Url_Down", url)) << "grandchildren are not children";
    EXPECT_EQ(status, L"1");
    EXPECT_EQ(id, L"4711");
    EXPECT_EQ(missing, L"default");
    EXPECT_EQ(doc_.TagName(), L"Product") << "the position stays on the element read from";

    // ReadChildText did not move the chosen child, so rewinding before looking for Downurl would
    // make no difference here. It is done to make the start explicit.
    doc_.RewindChildren();
    ASSERT_TRUE(doc_.FindChildElement(L"Downurl"));
    ASSERT_TRUE(doc_.Enter());
    EXPECT_TRUE(ReadChildText(doc_, L"Url_Down", url));
    EXPECT_EQ(url, L"http://a/x.bin");
}

TEST(XmlDocumentText, DecodesReferencesAndKeepsCdataRaw) {
    struct Case {
        const wchar_t* content;
        const wchar_t* text;
    };
    // Only the five lower-case named references are decoded. Numeric references need a lower-case
    // "x" for hex, one to six digits and a closing ';'. Anything else stays as written. A decoded
    // zero, surrogate or value above 10FFFF becomes U+FFFD. A reference is decoded once, so
    // "&amp;amp;" gives "&amp;". CDATA is copied raw. Comments, instructions and child elements
    // add nothing, so only the element's own text is kept.
    const Case cases[] = {
        {L"x &amp; y", L"x & y"},
        {L"&lt;&gt;&apos;&quot;&amp;amp;", L"<>'\"&amp;"},
        {L"&#x4E2D;", L"\u4e2d"},
        {L"&#65;&#x41;&#x1F600;&#0065;", L"AA\U0001F600A"},
        {L"&unknown; &amp &AMP; & x", L"&unknown; &amp &AMP; & x"},
        {L"&#; &#x; &#xG; &#X41; &#65 &#-1;", L"&#; &#x; &#xG; &#X41; &#65 &#-1;"},
        {L"&#1234567; &#x0000041;", L"&#1234567; &#x0000041;"}, // more than six digits
        {L"&#xD800;|&#xDFFF;|&#x110000;|&#0;|&#xFFFFFF;", L"\ufffd|\ufffd|\ufffd|\ufffd|\ufffd"},
        {L"<![CDATA[http://x/?a=1&amp;b=<2>]]>", L"http://x/?a=1&amp;b=<2>"},
        {L"one<!-- two --><b>three</b>four<?pi five?><c/>six", L"onefoursix"},
        {L"a<![CDATA[]]>b<![CDATA[c]]]>", L"abc]"},
        {L"line\r\n\tend ", L"line\r\n\tend "},
        {L"1 < 2 <! 3", L"1 < 2 <! 3"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        // The parse result is not checked. Some contents add messages, and the test only needs the
        // element to exist for ElementText to be compared.
        doc.Parse(std::wstring(L"<a>") + c.content + L"</a>");
        ASSERT_TRUE(doc.FindElement(L"a")) << c.content;
        EXPECT_EQ(doc.ElementText(), c.text) << c.content;
    }
}

TEST(XmlDocumentText, ReadsAttributesOfTheCurrentElement) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(L"<Lang><item nam=\"no\" name = 'k&amp;v' q='say \"hi\"' empty=\"\" name=\"second\" "
                          L"n2=\"&#x4E2D;&x;\">text</item><bare/></Lang>"));
    // Before any element is found, Attribute gives an empty string instead of failing.
    EXPECT_EQ(doc.Attribute(L"name"), L"") << "no current element";
    ASSERT_TRUE(doc.FindElement(L"Lang"));
    ASSERT_TRUE(doc.FindChildElement(L"item"));
    ASSERT_TRUE(doc.Enter());
    // Names match whole and by case, so "nam", "na" and "Name" do not match "name". Spaces around
    // '=' and single quotes are accepted. When a name repeats, the first value wins, and
    // references in it are decoded as in element text.
    EXPECT_EQ(doc.Attribute(L"name"), L"k&v") << "the first of two equal names";
    EXPECT_EQ(doc.Attribute(L"q"), L"say \"hi\"");
    EXPECT_EQ(doc.Attribute(L"n2"), L"\u4e2d&x;");
    // An empty value and a missing attribute both give "", so Attribute cannot tell them apart.
    EXPECT_EQ(doc.Attribute(L"empty"), L"");
    EXPECT_EQ(doc.Attribute(L"Name"), L"");
    EXPECT_EQ(doc.Attribute(L"na"), L"");
    EXPECT_EQ(doc.ElementText(), L"text");
    ASSERT_TRUE(doc.FindElement(L"bare"));
    EXPECT_EQ(doc.Attribute(L"name"), L"");
}

TEST(XmlDocumentBuild, WritesTheRunConfigurationLayout) {
    XmlDocument doc;
    // Returns false for lack of a root, but keeps the declaration as the document text.
    EXPECT_FALSE(doc.Parse(kDeclaration));
    // At the top level with no current element, the new element becomes the root. Entering it puts
    // the following appends inside it.
    ASSERT_TRUE(doc.AppendElement(L"config"));
    ASSERT_TRUE(doc.Enter());
    // Each append goes after the element appended just before, so the fields come out in this
    // order. An empty value is written as a self-closing tag, and each of & < > ' " is escaped.
    const std::pair<const wchar_t*, const wchar_t*> fields[] = {
        {L"Status", L"1"},           {L"JoinExp", L""},
        {L"SelectLang", L"Español"}, {L"InstallPath", L"/opt/a&b <c>"},
        {L"AgreeExtInstall", L"1"},  {L"TmpPackagePath", L"/t/'x\".~P2S"},
    };
    for (const auto& [name, value] : fields) {
        ASSERT_TRUE(doc.AppendElement(name, value)) << name;
    }
    ASSERT_TRUE(doc.Leave());
    // No indentation or line breaks are added between the built elements.
    EXPECT_EQ(doc.Text(), kDeclaration + L"<config><Status>1</Status><JoinExp/><SelectLang>Español</SelectLang>"
                                         L"<InstallPath>/opt/a&amp;b &lt;c&gt;</InstallPath>"
                                         L"<AgreeExtInstall>1</AgreeExtInstall>"
                                         L"<TmpPackagePath>/t/&apos;x&quot;.~P2S</TmpPackagePath></config>");
    // Building a complete root clears the "No root element" state left by the first Parse.
    EXPECT_TRUE(doc.IsWellFormed());
    EXPECT_EQ(doc.Error(), L"");

    // Rereading the built text gives back each value, the empty one included, which shows that the
    // escaping is undone.
    XmlDocument reread;
    ASSERT_TRUE(reread.Parse(doc.Text()));
    ASSERT_TRUE(reread.FindElement(L"config"));
    for (const auto& [name, value] : fields) {
        std::wstring read = L"stale";
        EXPECT_TRUE(ReadChildText(reread, name, read)) << name;
        EXPECT_EQ(read, value) << name;
    }
}

TEST(XmlDocumentBuild, PlacesElementsAfterTheCurrentOrFirstInTheLevel) {
    struct Case {
        const wchar_t* text;
        // Each name after the first is found after entering the element found before it. enterLast
        // enters the last one, so the append happens inside it with no child chosen.
        std::vector<std::wstring> path; // found level by level from the top, entering between
        bool enterLast;
        const wchar_t* expected;
    };
    // With a current element, the new one goes right after it. Inside an entered element with no
    // chosen child, it goes before the first child element, or after the text when there is none.
    // A self-closing element is opened up, with its spacing kept. With an empty path, the element
    // goes before the top-level root, after the comment.
    const Case cases[] = {
        {L"<r><a/><b/></r>", {L"r", L"a"}, false, L"<r><a/><n>v</n><b/></r>"},
        {L"<r><a/><b/></r>", {L"r"}, true, L"<r><n>v</n><a/><b/></r>"},
        {L"<r>text</r>", {L"r"}, true, L"<r>text<n>v</n></r>"},
        {L"<r x=\"1\" />", {L"r"}, true, L"<r x=\"1\" ><n>v</n></r>"},
        {L"<r/>", {L"r"}, false, L"<r/><n>v</n>"},
        {L"<!-- c --><r/>", {}, false, L"<!-- c --><n>v</n><r/>"},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        doc.Parse(c.text);
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            // Every level after the first is entered before searching it.
            ASSERT_TRUE(i == 0 || doc.Enter()) << c.text;
            ASSERT_TRUE(doc.FindElement(c.path[i])) << c.text;
        }
        if (c.enterLast) {
            ASSERT_TRUE(doc.Enter()) << c.text;
        }
        ASSERT_TRUE(doc.AppendElement(L"n", L"v")) << c.text;
        EXPECT_EQ(doc.Text(), c.expected) << c.text;
        // The new element becomes the current one, so a search for the same name starts after it
        // and fails.
        EXPECT_EQ(doc.TagName(), L"n") << c.text;
        EXPECT_EQ(doc.ElementText(), L"v") << c.text;
        EXPECT_FALSE(doc.FindElement(L"n")) << c.text;
    }
}

TEST(XmlDocumentBuild, RefusesBadNamesAndPlacesABrokenDocumentCannotHold) {
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
    };
    // Names that are empty, start with a digit, or hold a space, '>' or '/' are refused. So is any
    // append whose place would fall inside unterminated markup or an element that was never
    // closed.
    const Case cases[] = {
        {L"<r/>", L""},        {L"<r/>", L"1x"}, {L"<r/>", L"a b"},
        {L"<r/>", L"a>"},      {L"<r/>", L"a/"}, {L"<!-- open", L"n"}, // would land inside the unterminated comment
        {L"<![CDATA[x", L"n"},                                         // or section
        {L"<r><a>", L"n"}, // would become a child of the element that never ended
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        doc.Parse(c.text);
        const std::wstring error = doc.Error();
        // Chooses the first top-level element if there is one, so that the test below can check
        // that a refused append keeps the position.
        doc.FindElement();
        const std::wstring current = doc.TagName();
        // A refused append changes nothing: the text, the error and the current element all stay
        // as they were.
        EXPECT_FALSE(doc.AppendElement(c.name, L"v")) << c.text << " " << c.name;
        EXPECT_EQ(doc.Text(), c.text);
        EXPECT_EQ(doc.Error(), error);
        EXPECT_EQ(doc.TagName(), current) << "the position is kept";
    }
}

TEST(XmlDocumentBuild, ValuesRoundTripUnchanged) {
    const std::wstring values[] = {L"a & b < c > d ' e \" f", L"&amp; &#65; <![CDATA[x]]> <!-- y -->",
                                   L"中文\U0001F600", L" \t\r\n "};
    for (const std::wstring& value : values) {
        XmlDocument doc;
        // Parsing an empty string leaves an empty document, and the append gives it its root.
        doc.Parse(L"");
        // Markup-like text, non-BMP characters and whitespace with \r\n must come back unchanged,
        // so both the escaping on write and the decoding on read have to keep them.
        ASSERT_TRUE(doc.AppendElement(L"v", value));
        XmlDocument reread;
        ASSERT_TRUE(reread.Parse(doc.Text())) << reread.Error();
        ASSERT_TRUE(reread.FindElement(L"v"));
        EXPECT_EQ(reread.ElementText(), value);
    }
}

TEST(XmlDocumentFile, SavesWithoutByteOrderMarkAndLoadsBack) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("ZEL_DOWNTASK_1.xml");
    const std::wstring text = kDeclaration + L"<config><SelectLang>中文简体</SelectLang></config>";
    std::wstring status;
    // Status describes the conversion on success and holds the failure message otherwise, which is
    // why it is printed when the save fails.
    ASSERT_TRUE(XmlDocument::SaveFile(path, text, status)) << WideToUtf8(status);
    const std::string bytes = ReadFileText(path);
    EXPECT_EQ(bytes, WideToUtf8(text));
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"", 0), 0u) << "no byte-order mark before the declaration";
    // The counts differ because each of the four Chinese characters takes three UTF-8 bytes, so
    // the byte count is eight more than the character count.
    EXPECT_EQ(status, std::to_wstring(text.size()) + L" wide chars to " + std::to_wstring(bytes.size()) + L" bytes");

    std::wstring loaded;
    ASSERT_TRUE(XmlDocument::LoadFile(path, loaded, status));
    EXPECT_EQ(loaded, text);
    EXPECT_EQ(status, std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(text.size()) + L" wide chars");

    // A second save replaces the whole file, also when the new text is shorter.
    ASSERT_TRUE(XmlDocument::SaveFile(path, L"<a/>", status));
    EXPECT_EQ(ReadFileText(path), "<a/>");
}

TEST(XmlDocumentFile, ReportsTheSystemErrorAndLeavesTheTextAlone) {
    CSandbox sandbox(false);
    std::wstring text = L"kept";
    std::wstring status;
    // The status holds the system's message, and the output text keeps its earlier value whenever
    // loading fails.
    EXPECT_FALSE(XmlDocument::LoadFile(sandbox.Path("missing.xml"), text, status));
    EXPECT_EQ(status, L"No such file or directory");
    EXPECT_EQ(text, L"kept");
    // Opening a folder succeeds, so the failure comes from the read and is reported as such.
    EXPECT_FALSE(XmlDocument::LoadFile(sandbox.Root(), text, status)) << "a folder opens but cannot be read";
    EXPECT_EQ(status, L"Is a directory");
    EXPECT_EQ(text, L"kept");
    EXPECT_FALSE(XmlDocument::SaveFile(sandbox.Path("no/such/folder/a.xml"), L"<a/>", status));
    EXPECT_EQ(status, L"No such file or directory");
}

TEST(XmlDocumentFile, LoadsDamagedUtf8AsReplacementCharacters) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("bad.xml");
    // A lone continuation byte, a truncated sequence, an overlong form and a byte-order mark.
    WriteFileText(path, "\xEF\xBB\xBF<a t=\"\x80\">x\xE4\xB8y\xC0\xAF</a>");
    std::wstring text;
    std::wstring status;
    ASSERT_TRUE(XmlDocument::LoadFile(path, text, status));
    // The count is of the raw file, byte-order mark included.
    EXPECT_EQ(status, L"22 bytes to " + std::to_wstring(text.size()) + L" wide chars");
    XmlDocument doc;
    // The byte-order mark becomes U+FEFF, the first character of the text, and the parser still
    // accepts a root after it.
    EXPECT_TRUE(doc.Parse(text)) << "the byte-order mark stays as a character before the root";
    EXPECT_EQ(doc.Text()[0], L'\ufeff');
    ASSERT_TRUE(doc.FindElement(L"a"));
    // Each damaged sequence becomes one U+FFFD: the lone byte, the truncated sequence and the
    // two-byte overlong form alike.
    EXPECT_EQ(doc.Attribute(L"t"), L"\ufffd");
    EXPECT_EQ(doc.ElementText(), L"x\ufffdy\ufffd");
}

// Input that a recursive or quadratic reader would not survive. Each case is
// checked for its result; a regression shows as a crash or a test time-out.
class XmlDocumentHostile : public ::testing::Test {
protected:
    // Reserving the whole size up front means that building the 50 MB input grows the string only
    // once.
    static std::wstring Repeat(const std::wstring& part, std::size_t count) {
        std::wstring text;
        text.reserve(part.size() * count);
        for (std::size_t i = 0; i < count; ++i) {
            text += part;
        }
        return text;
    }
};

TEST_F(XmlDocumentHostile, TenThousandLevelsParseAndNavigate) {
    const std::size_t depth = 10000;
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(Repeat(L"<d>", depth) + L"deep" + Repeat(L"</d>", depth))) << doc.Error();
    ASSERT_TRUE(doc.FindElement(L"d"));
    // Descends depth - 1 levels. The innermost d then sits at the last level entered.
    for (std::size_t level = 1; level < depth; ++level) {
        ASSERT_TRUE(doc.FindChildElement(L"d")) << level;
        ASSERT_TRUE(doc.Enter());
    }
    // With no name, FindChildElement takes any child. The innermost d has only text.
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_EQ(doc.ElementText(), L"deep");
    // Appends after the innermost d as its sibling, so the number of levels stays the same.
    ASSERT_TRUE(doc.AppendElement(L"x", L"after"));
    std::size_t left = 0;
    while (doc.Leave()) {
        ++left;
    }
    // Each Leave undoes one Enter. Once they are all undone, Leave fails and the loop ends with
    // the outermost d current. That element holds only elements, so its own text is empty.
    EXPECT_EQ(left, depth - 1);
    EXPECT_EQ(doc.TagName(), L"d");
    EXPECT_EQ(doc.ElementText(), L"");
}

TEST_F(XmlDocumentHostile, UnendedDepthKeepsTheErrorTextBounded) {
    const std::size_t depth = 10000;
    XmlDocument doc;
    EXPECT_FALSE(doc.Parse(Repeat(L"<d>", depth)));
    // Messages for unended elements come in order of their start offsets.
    EXPECT_EQ(doc.Error().rfind(L"Element 'd' at offset 0 not ended, Element 'd' at offset 3 not ended", 0), 0u);
    // After 100 messages the error text stops with ", ...". The 99 separators between messages and
    // the one before "..." give 100.
    EXPECT_EQ(CountOf(doc.Error(), L", "), 100u) << "100 messages and one summary";
    EXPECT_EQ(doc.Error().substr(doc.Error().size() - 5), L", ...");

    const std::wstring longName(100000, L'n');
    // The first end tag starts at offset 1 + 100000 + 1 = 100002. In the message the start tag's
    // name is cut to 64 characters, which keeps a thousand mismatches under the size limit.
    EXPECT_FALSE(doc.Parse(L"<" + longName + L">" + Repeat(L"</x>", 1000)));
    EXPECT_LT(doc.Error().size(), 20000u) << "names are cut in messages";
    EXPECT_EQ(doc.Error().find(L"End tag 'x' at offset " + std::to_wstring(longName.size() + 2) +
                               L" does not match start tag '" + std::wstring(64, L'n') + L"' at offset 0"),
              0u);
}

TEST_F(XmlDocumentHostile, FiftyMegabyteDocumentParsesWhole) {
    const std::wstring item = L"<item id=\"7\">value &amp; more<![CDATA[ & ]]></item>\n";
    // The item count is chosen so that the items fill about fifty million characters.
    const std::size_t count = 50 * 1000 * 1000 / item.size();
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(L"<root>\n" + Repeat(item, count) + L"<last>end</last></root>")) << doc.Error();
    ASSERT_TRUE(doc.FindElement(L"root"));
    ASSERT_TRUE(doc.Enter());
    std::size_t seen = 0;
    // At the entered level each search goes forward from the last item found. When the last item
    // has been found, the search fails and the position stays on that item.
    while (doc.FindElement(L"item")) {
        ++seen;
    }
    EXPECT_EQ(seen, count);
    EXPECT_EQ(doc.Attribute(L"id"), L"7");
    // The reference is decoded and the CDATA " & " is added raw after it.
    EXPECT_EQ(doc.ElementText(), L"value & more & ");
    EXPECT_TRUE(doc.FindElement(L"last"));
    EXPECT_EQ(doc.ElementText(), L"end");
}

TEST_F(XmlDocumentHostile, DamagedMarkupStaysLinear) {
    struct Case {
        std::wstring text;
        bool wellFormed;
        const wchar_t* errorStart;
    };
    // A million repetitions of each pattern, so that any work done again per repetition would show
    // as a time-out.
    const std::size_t n = 1000000;
    const Case cases[] = {
        // Stray end tags under deep nesting: each must not search the open elements.
        {Repeat(L"<a>", 10000) + Repeat(L"</b>", n) + Repeat(L"</a>", 10000), false,
         L"End tag 'b' at offset 30000 does not match start tag 'a' at offset 29997"},
        // Start tags whose quotes never close: each must not rescan the rest.
        {L"<r>" + Repeat(L"<a b=\"", n), false,
         L"Incorrect Element tag at offset 3, Incorrect Element tag at offset 15,"},
        {L"<r>" + Repeat(L"<a b='x' c=\"<", n), false, L"Incorrect Element tag at offset 3,"},
        {Repeat(L"<!--", n), false, L"Comment at offset 0 unterminated, No root element"},
        {Repeat(L"<![CDATA[", n), false, L"CDATA Section at offset 0 unterminated, No root element"},
        {Repeat(L"<?", n), false, L"Processing instruction at offset 0 unterminated, No root element"},
        {Repeat(L"<!DOCTYPE [", n), false, L"Doctype at offset 0 unterminated, No root element"},
        {L"<r>" + Repeat(L"&#x1234", n) + L"</r>", true, L""},
        {L"<r>" + Repeat(L"< <!x", n) + L"</r>", true, L"Incorrect tag name character at offset 4, "},
        {Repeat(L"<a/>", n), false, L"Root element has sibling"},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        // Only the first 40 characters go to the failure message, to keep it readable.
        EXPECT_EQ(doc.Parse(c.text), c.wellFormed) << c.text.substr(0, 40);
        // Only the start of the error is compared. The rest is checked just for the message cap
        // below.
        EXPECT_EQ(doc.Error().rfind(c.errorStart, 0), 0u) << c.text.substr(0, 40) << "\n" << doc.Error().substr(0, 200);
        EXPECT_LE(CountOf(doc.Error(), L", "), 100u);
        // Walking the damaged result is as safe as parsing it.
        while (doc.FindElement()) {
            doc.ElementText();
            doc.Attribute(L"b");
        }
    }
}

} // namespace
