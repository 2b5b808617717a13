// The AI node network: nodes and connectors from a level object file, links
// with their distances, and files that name what is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/script/ai_network.h"
#include "script_fixture.h"

namespace {

// Writes AI network scripts as text, builds the tables from them and compares the nodes and links
// that come out. node() and connector() make the keyword blocks, build() parses a text and hands
// it to the network builder, and links() reads a node's links back as pairs that compare with a
// literal list. The tables are global: a new build replaces what the last one left, so a test can
// build several times.
std::string node(const char* name, float x, float y, float z)
{
    // The file is z-up: (x, y, z) in it is (x, z, -y) here.
    return std::string("begin_ai_object: ") + name + "\npos_ai_obj: " + std::to_string(x) + " " + std::to_string(y) +
           " " + std::to_string(z) + "\nbegin_ai_obj_props:\nend_ai_obj_props:\nend_ai_object:\n";
}

std::string connector(const char* first, const char* second)
{
    // The ends are given by node name, so a connector can name a node that was not written; the
    // "ghost" case relies on that.
    return std::string("begin_ai_connector: c\nai_vertex_1: ") + first + "\nai_vertex_2: " + second +
           "\nend_ai_connector:\n";
}

class AiNetwork : public ScriptTest {
protected:
    void build(const std::string& text)
    {
        // The parsed file lives just for the build. The checks run after it is freed, so names and
        // links in the tables must not point into it.
        ScriptFile file{};
        scriptReadText(&file, text.data(), text.size(), "test");
        aiNetworkBuildFrom(&file, "test");
        scriptFileFree(&file);
    }

    // (name of the linked node, distance) of each link of a node.
    std::vector<std::pair<std::string, float>> links(const char* name)
    {
        std::vector<std::pair<std::string, float>> out;
        // The name is copied so that the lookup gets a writable buffer.
        std::string key = name;
        const AiNode* n = aiNodeGet(aiNodeFind(key.data()));
        if (!n)
            return out;
        // Without connectors linkCount is -1 and links is null; the loop then makes no step and
        // the result is empty.
        for (std::int32_t i = 0; i < n->linkCount; ++i)
            out.emplace_back(n->links[i].node->name, n->links[i].distance);
        return out;
    }
};

using Links = std::vector<std::pair<std::string, float>>;

TEST_F(AiNetwork, NodesLinkToTheirNeighboursWithTheDistances)
{
    // A to B is a 3-4-5 triangle, so 5; B to C differs by 12 along one axis. A connector links
    // both ways, which gives B two links.
    build(node("A", 0, 0, 0) + node("B", 3, 4, 0) + node("C", 3, 4, 12) + connector("a", "B") +
          connector("B", "c"));
    EXPECT_EQ(reports(), 0);
    ASSERT_EQ(aiNodeTable.count, 3);
    EXPECT_EQ(links("a"), (Links{{"b", 5.0f}}));
    // The table square root is good to about one part in 4096.
    const Links b = links("b");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].first, "a");
    EXPECT_NEAR(b[0].second, 5.0f, 0.01f);
    EXPECT_EQ(b[1].first, "c");
    EXPECT_NEAR(b[1].second, 12.0f, 0.01f);
    EXPECT_EQ(links("C").size(), 1u);
    EXPECT_EQ(aiConnectorTable.count, 0) << "the connectors go once the links are made";
    const AiNode* c = aiNodeGet(2);
    EXPECT_EQ(c->position.x, 3.0f);
    EXPECT_EQ(c->position.y, 12.0f);
    EXPECT_EQ(c->position.z, -4.0f);
}

TEST_F(AiNetwork, NodeRecordsFromTheirKeywords)
{
    build("begin_ai_object: N1\nrot_ai_obj: 10 20 30\nscale_ai_obj: 1 2 3\nset_node_radius: 25\n"
          "set_node_flag: 1 3\nset_node_flag: 32\nend_ai_object:\n");
    const AiNode* n = aiNodeGet(0);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "n1");
    EXPECT_EQ(n->rotation.x, 10.0f);
    // Rotation takes the same exchange as a position: 10 20 30 becomes (10, 30, -20).
    EXPECT_EQ(n->rotation.y, 30.0f);
    EXPECT_EQ(n->rotation.z, -20.0f);
    EXPECT_EQ(n->scale.x, 1.0f);
    // Scale swaps its last two numbers but takes no minus sign.
    EXPECT_EQ(n->scale.y, 3.0f);
    EXPECT_EQ(n->scale.z, 2.0f);
    // The radius is kept as a tenth of the number in the file: 25 gives 2.5.
    EXPECT_FLOAT_EQ(n->radius, 2.5f);
    // Flag n sets bit n - 1, and a second line adds to the first: 1, 3 and 32 give 0x1 + 0x4 +
    // 0x80000000.
    EXPECT_EQ(n->flags, 0x80000005u);
    EXPECT_EQ(n->linkCount, -1) << "no connectors: no links";
    EXPECT_EQ(n->links, nullptr);
}

TEST_F(AiNetwork, ALoopConnectorLinksANodeToItselfOnce)
{
    build(node("A", 1, 1, 1) + connector("A", "a"));
    EXPECT_EQ(links("a"), (Links{{"a", 0.0f}}));
}

TEST_F(AiNetwork, BrokenNetworksAreReportedAndLeaveNoBadLink)
{
    // The count is of reports, not of bad values: the three wrong flags on one line give one.
    const struct {
        const char* what;
        std::string text;
        std::int32_t reports;
        Links linksOfA;
    } cases[] = {
        {"a connector to a node that is not there", node("A", 0, 0, 0) + connector("A", "ghost"), 1, {}},
        {"a connector with one end", node("A", 0, 0, 0) + "begin_ai_connector: c\nai_vertex_1: a\n", 0, {}},
        {"node keywords outside a node", "pos_ai_obj: 1 2 3\nset_node_flag: 1\nset_node_radius: 4\n" +
                                              node("A", 0, 0, 0),
         3, {}},
        {"flags outside 1 to 32", node("A", 0, 0, 0) + "begin_ai_object: b\nset_node_flag: 0 33 -1\n", 1, {}},
        {"vertex names outside a connector", node("A", 0, 0, 0) + "ai_vertex_1: a\nai_vertex_2: a\n", 2, {}},
        {"wrong argument counts", node("A", 0, 0, 0) + "begin_ai_object:\nbegin_ai_connector: x y\n", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptDiagnosticsReset();
        build(c.text);
        EXPECT_EQ(reports(), c.reports) << scriptDiagnostics.last;
        EXPECT_EQ(links("a"), c.linksOfA);
    }
}

TEST_F(AiNetwork, AFileWithoutAiKeywordsLeavesBothTablesEmpty)
{
    // The tables are filled first, so that the empty ones below show that a build clears old
    // nodes.
    build(node("A", 0, 0, 0));
    build("echo: nothing\n");
    EXPECT_EQ(aiNodeTable.count, 0);
    EXPECT_EQ(aiNodeTable.nodes, nullptr);
    EXPECT_EQ(aiConnectorTable.count, 0);
}

}  // namespace
