/*
 * Builds a Unit syntax tree from VBScript source by recursive descent over the tokens the Lexer
 * yields, keeping one current token in tok_ and looking further ahead by lexing from a copy of the
 * lexer. Expressions descend a precedence chain from ParseImp down to ParsePrimary, and statements
 * flow from ParseBlock through ParseDeclarationOrStatement into ParseStatement and the
 * per-construct parsers. Procedures and classes are appended to unit_ rather than to the enclosing
 * block. Shared state ties these together: pendingPrimary_ hands a parenthesised first argument
 * from ParseAssignOrCall into the expression chain, procedure_, doDepth_ and forDepth_ validate
 * Exit, and nesting_ caps recursion depth. ParseUnit picks whole-program or single-expression
 * mode.
 */
#include "engines/vbscript/parser.h"

#include "engines/vbscript/lexer.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {
namespace {

using ExprPtr = std::unique_ptr<Expr>;

// What the statements being parsed may contain: kGlobal permits Sub, Function and Class
// declarations and Public/Private, while kProcedure rejects them.
enum class Context { kGlobal, kProcedure, kClassBody };

class Parser {
 public:
  // Reading the first token here lets every parse method start by inspecting tok_; a lexer error
  // on that first token is therefore raised during construction.
  explicit Parser(std::u16string_view source) : lex_(source) { Next(); }

  // Each entry point creates a fresh unit_ and hands ownership of it to the caller.
  std::unique_ptr<Unit> ParseProgram();
  std::unique_ptr<Unit> ParseExpressionText();

 private:
  // Tokens.
  void Next() { lex_.Next(&tok_); }
  // Keywords arrive as identifiers carrying a keyword code, so both the kind and the code must
  // match.
  bool IsKw(Kw kw) const { return tok_.kind == Tok::kIdentifier && tok_.keyword == kw; }
  // Eof counts as a statement end, so the last line of the text needs no line end.
  bool IsEos() const { return tok_.kind == Tok::kEndOfStatement || tok_.kind == Tok::kEof; }
  // A statement also ends where "End" closes its block on the same line
  // ("x = 3 End If", "Sub f() x = 1 End Sub").
  bool AtStatementEnd() const { return IsEos() || IsKw(Kw::kEnd); }
  // The token after the current one, without consuming anything.
  Token PeekNext() const {
    // Copying the Lexer copies its position and line state, so advancing the copy leaves lex_ and
    // tok_ untouched.
    Lexer ahead = lex_;
    Token t;
    ahead.Next(&t);
    return t;
  }
  static bool IsKwToken(const Token& t, Kw kw) { return t.kind == Tok::kIdentifier && t.keyword == kw; }
  // "Property" starts a property declaration only before Get, Let or Set;
  // elsewhere it is an ordinary name.
  bool AtPropertyDeclaration() const {
    if (!IsKw(Kw::kProperty)) return false;
    Token next = PeekNext();
    return IsKwToken(next, Kw::kGet) || IsKwToken(next, Kw::kLet) || IsKwToken(next, Kw::kSet);
  }
  // The error is positioned at the current token, so callers fail before consuming the offending
  // token.
  [[noreturn]] void Fail(int32_t number) { RaiseCompile(number, tok_.line, tok_.column); }
  // The token is consumed only when it matches; on a mismatch Fail does not return.
  void ExpectKw(Kw kw, int32_t error) {
    if (!IsKw(kw)) Fail(error);
    Next();
  }
  void Expect(Tok kind, int32_t error) {
    if (tok_.kind != kind) Fail(error);
    Next();
  }
  // A name where a variable or procedure name is expected.
  bool IsName() const {
    // Soft keywords count as names; every other keyword is rejected here.
    return tok_.kind == Tok::kIdentifier && (tok_.keyword == Kw::kNone || IsSoftKeyword(tok_.keyword));
  }
  void TakeName(std::u16string* name, std::u16string* folded) {
    if (!IsName()) Fail(kErrExpectedIdentifier);
    *name = tok_.text;
    *folded = tok_.folded;
    Next();
  }
  void EndStatement() {
    if (IsKw(Kw::kEnd)) return;  // the block end that follows on the same line
    if (!IsEos()) Fail(kErrExpectedEndOfStatement);
    // Eof is never consumed, so loops that stop at Eof still see it after the last statement.
    if (tok_.kind != Tok::kEof) Next();
  }
  // After a Sub, Function or Class header: the first statement may stand on the same line.
  void EndHeader() {
    // Consumes at most one end-of-statement token; if none is there, the first body statement
    // continues on the header line.
    if (IsEos()) Next();
  }
  void SkipEmptyStatements() {
    while (tok_.kind == Tok::kEndOfStatement) Next();
  }

  // The node takes the position of the current token, so it must be created before the token that
  // starts the expression is consumed.
  ExprPtr NewExpr(ExprKind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = tok_.line;
    e->column = tok_.column;
    return e;
  }
  // Statements take an explicit position because most are built after their opening keyword has
  // been consumed.
  std::unique_ptr<Stmt> NewStmt(StmtKind kind, uint32_t line, uint32_t column) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = line;
    s->column = column;
    return s;
  }

  // Nesting of expressions and blocks is bounded so that hostile text cannot
  // exhaust the stack of the parser, the compiler or the interpreter.
  static constexpr int kMaxNesting = 400;
  // The constructor fails once more than 400 levels are active, that is, on the 401st; the
  // destructor gives the level back when the scope is left.
  struct Nest {
    Parser* p;
    explicit Nest(Parser* parser) : p(parser) {
      if (++p->nesting_ > kMaxNesting) p->Fail(kErrOutOfMemoryCompile);
    }
    ~Nest() { --p->nesting_; }
  };

  // Expressions.
  ExprPtr ParseExpression() {
    // Each full expression, including parenthesised ones and call arguments, adds one level;
    // ParseNot and ParseNegation add their own levels for prefix chains such as "Not Not x" that
    // do not pass through here.
    Nest nest(this);
    return ParseImp();
  }
  // The node is positioned at the operator token, not at the left operand.
  ExprPtr Binary(Op op, ExprPtr left, ExprPtr right, uint32_t line, uint32_t column) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kBinary;
    e->op = op;
    e->line = line;
    e->column = column;
    e->left = std::move(left);
    e->right = std::move(right);
    return e;
  }
  ExprPtr ParseImp();
  ExprPtr ParseEqv();
  ExprPtr ParseXor();
  ExprPtr ParseOr();
  ExprPtr ParseAnd();
  ExprPtr ParseNot();
  ExprPtr ParseCompare();
  ExprPtr ParseConcat();
  ExprPtr ParseAdditive();
  ExprPtr ParseMod();
  ExprPtr ParseIntDiv();
  ExprPtr ParseMultiplicative();
  ExprPtr ParseNegation();
  ExprPtr ParsePower(ExprPtr left = nullptr);  // left: an operand read already
  ExprPtr NegativeLiteral();
  ExprPtr ParsePostfix(bool statementHead);
  ExprPtr ParsePrimary();
  void ParseArguments(Expr* call);  // after '(' up to and including ')'

  // Statements.
  void ParseBlock(Block* block, Context context);
  bool AtBlockEnd() const;
  std::unique_ptr<Stmt> ParseStatement(Context context, bool singleLine);
  void ParseSingleLineStatements(Block* block, Context context);
  std::unique_ptr<Stmt> ParseIf(Context context);
  std::unique_ptr<Stmt> ParseSelect(Context context);
  std::unique_ptr<Stmt> ParseFor(Context context);
  std::unique_ptr<Stmt> ParseDo(Context context);
  std::unique_ptr<Stmt> ParseWhile(Context context);
  std::unique_ptr<Stmt> ParseDim(StmtKind kind);
  std::unique_ptr<Stmt> ParseConst();
  std::unique_ptr<Stmt> ParseWith(Context context);
  std::unique_ptr<Stmt> ParseAssignOrCall(bool isSet, bool isCall);
  void ParseArrayBounds(std::vector<ExprPtr>* bounds, bool* isArray, bool allowEmpty);
  std::unique_ptr<Procedure> ParseProcedure(bool isPublic, bool isDefault, bool inClass);
  void ParseClass();
  void ParseDeclarationOrStatement(Context context, Block* block);

  Lexer lex_;
  Token tok_;
  std::unique_ptr<Unit> unit_;
  ExprPtr pendingPrimary_;  // "Foo (a) + 1, b": the parenthesised first argument
  Procedure* procedure_ = nullptr;  // the procedure being parsed (Exit checks)
  int nesting_ = 0;
  int doDepth_ = 0;
  int forDepth_ = 0;
};

// ---- Expressions ------------------------------------------------------------

ExprPtr Parser::ParseImp() {
  // The lowest-precedence level. The chain binds looser to tighter as Imp, Eqv, Xor, Or, And, Not,
  // comparisons, &, + and -, Mod, \, * and /, unary minus, ^. Each loop builds left-associative
  // trees: "a Imp b Imp c" becomes (a Imp b) Imp c.
  ExprPtr left = ParseEqv();
  while (IsKw(Kw::kImp)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kImp, std::move(left), ParseEqv(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseEqv() {
  ExprPtr left = ParseXor();
  while (IsKw(Kw::kEqv)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kEqv, std::move(left), ParseXor(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseXor() {
  ExprPtr left = ParseOr();
  while (IsKw(Kw::kXor)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kXor, std::move(left), ParseOr(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseOr() {
  ExprPtr left = ParseAnd();
  while (IsKw(Kw::kOr)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kOr, std::move(left), ParseAnd(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseAnd() {
  ExprPtr left = ParseNot();
  while (IsKw(Kw::kAnd)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kAnd, std::move(left), ParseNot(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseNot() {
  // While a parenthesised first argument is pending, tok_ is the token after its ')', not the
  // start of an operand, so no prefix operator may be taken here.
  if (!pendingPrimary_ && IsKw(Kw::kNot)) {
    Nest nest(this);
    ExprPtr e = NewExpr(ExprKind::kUnary);
    e->op = Op::kNot;
    Next();
    // The operand is parsed at comparison level, so "Not a = b" means Not (a = b).
    e->left = ParseNot();
    return e;
  }
  return ParseCompare();
}

ExprPtr Parser::ParseCompare() {
  ExprPtr left = ParseConcat();
  for (;;) {
    Op op;
    switch (tok_.kind) {
      case Tok::kEq: op = Op::kEq; break;
      case Tok::kNe: op = Op::kNe; break;
      case Tok::kLt: op = Op::kLt; break;
      case Tok::kLe: op = Op::kLe; break;
      case Tok::kGt: op = Op::kGt; break;
      case Tok::kGe: op = Op::kGe; break;
      default:
        // Is arrives as a keyword identifier, not as an operator token, so it is checked outside
        // the token switch.
        if (IsKw(Kw::kIs)) { op = Op::kIs; break; }
        return left;
    }
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    // "=<" and "=>" are accepted as "<=" and ">=".
    if (op == Op::kEq && tok_.kind == Tok::kLt) { op = Op::kLe; Next(); }
    else if (op == Op::kEq && tok_.kind == Tok::kGt) { op = Op::kGe; Next(); }
    // "a <> Not b": Not may start the right operand.
    ExprPtr right = !pendingPrimary_ && IsKw(Kw::kNot) ? ParseNot() : ParseConcat();
    // Comparisons chain left to right: "a < b < c" compares (a < b) with c.
    left = Binary(op, std::move(left), std::move(right), l, c);
  }
}

ExprPtr Parser::ParseConcat() {
  ExprPtr left = ParseAdditive();
  // & binds looser than + and -, so "a & b + c" is a & (b + c).
  while (tok_.kind == Tok::kAmp) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kConcat, std::move(left), ParseAdditive(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseAdditive() {
  ExprPtr left = ParseMod();
  while (tok_.kind == Tok::kPlus || tok_.kind == Tok::kMinus) {
    Op op = tok_.kind == Tok::kPlus ? Op::kAdd : Op::kSub;
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(op, std::move(left), ParseMod(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseMod() {
  ExprPtr left = ParseIntDiv();
  while (IsKw(Kw::kMod)) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kMod, std::move(left), ParseIntDiv(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseIntDiv() {
  ExprPtr left = ParseMultiplicative();
  while (tok_.kind == Tok::kBackslash) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(Op::kIntDiv, std::move(left), ParseMultiplicative(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseMultiplicative() {
  ExprPtr left = ParseNegation();
  while (tok_.kind == Tok::kStar || tok_.kind == Tok::kSlash) {
    Op op = tok_.kind == Tok::kStar ? Op::kMul : Op::kDiv;
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    left = Binary(op, std::move(left), ParseNegation(), l, c);
  }
  return left;
}

ExprPtr Parser::ParseNegation() {
  // The pending check also matters here. In "Foo (a) - 1, b" the '-' after ')' must become a
  // binary minus in ParseAdditive, not a unary minus starting a new operand.
  if (!pendingPrimary_ && tok_.kind == Tok::kMinus) {
    Nest nest(this);
    // A minus directly before a numeric literal is folded into the literal, and ParsePower then
    // applies any ^ to that negative base.
    if (ExprPtr literal = NegativeLiteral()) return ParsePower(std::move(literal));
    ExprPtr e = NewExpr(ExprKind::kUnary);
    e->op = Op::kNeg;
    Next();
    // A minus before anything else negates the whole power expression: "-x ^ 2" is Neg(x ^ 2).
    // Recursing here accepts "--x".
    e->left = ParseNegation();
    return e;
  }
  if (!pendingPrimary_ && tok_.kind == Tok::kPlus) {
    // A unary plus produces no node.
    Next();
    return ParseNegation();
  }
  return ParsePower();
}

// "-3" is one number: "-3 ^ 2" is 9. Null unless a number follows the minus.
ExprPtr Parser::NegativeLiteral() {
  // Only I2, I4 and R8 literals are folded; strings, dates and other literals keep a unary node.
  // PeekNext means nothing is consumed when null is returned.
  Token next = PeekNext();
  if (next.kind != Tok::kLiteral ||
      (next.value.vt != com::VT_I2 && next.value.vt != com::VT_I4 && next.value.vt != com::VT_R8))
    return nullptr;
  ExprPtr e = NewExpr(ExprKind::kLiteral);
  Next();  // -
  // After the minus is consumed, tok_ is the literal, and its negation is computed now. The node
  // keeps the position of the minus.
  e->value = com::Variant(UnaryOp(Op::kNeg, tok_.value));
  Next();
  return e;
}

ExprPtr Parser::ParsePower(ExprPtr left) {
  // left is already set when NegativeLiteral supplied the base.
  if (!left) left = ParsePostfix(false);
  while (tok_.kind == Tok::kCaret) {
    uint32_t l = tok_.line, c = tok_.column;
    Next();
    ExprPtr right;
    // Only one sign is allowed before the exponent, and the exponent is a postfix expression, so
    // "2 ^ -1" yields a Neg node rather than a folded literal. The loop is left-associative: "2 ^
    // 3 ^ 2" is (2 ^ 3) ^ 2, which is 64.
    if (tok_.kind == Tok::kMinus || tok_.kind == Tok::kPlus) {
      // 2 ^ -1: the sign binds to the exponent.
      bool negative = tok_.kind == Tok::kMinus;
      // The node is created before the sign is consumed, so it carries the sign's position; for
      // '+' only its operand is kept.
      ExprPtr neg = NewExpr(ExprKind::kUnary);
      Next();
      neg->op = Op::kNeg;
      neg->left = ParsePostfix(false);
      right = negative ? std::move(neg) : std::move(neg->left);
    } else {
      right = ParsePostfix(false);
    }
    left = Binary(Op::kPow, std::move(left), std::move(right), l, c);
  }
  return left;
}

void Parser::ParseArguments(Expr* call) {
  // tok_ is just past '('.
  if (tok_.kind == Tok::kRParen) {
    Next();
    return;
  }
  for (;;) {
    // Omitted arguments are stored as null: "f(, b)" gives [null, b], "f(a,)" gives [a, null] and
    // "f(,)" gives [null, null].
    if (tok_.kind == Tok::kComma) {
      call->args.push_back(nullptr);
    } else {
      call->args.push_back(ParseExpression());
    }
    if (tok_.kind == Tok::kComma) {
      Next();
      if (tok_.kind == Tok::kRParen) {
        call->args.push_back(nullptr);
        break;
      }
      continue;
    }
    break;
  }
  Expect(Tok::kRParen, kErrExpectedRParen);
}

ExprPtr Parser::ParsePostfix(bool statementHead) {
  ExprPtr e;
  // The pending argument is taken exactly once, as the primary, and any '.' or '(' that follows
  // still applies to it.
  if (pendingPrimary_) e = std::move(pendingPrimary_);
  else e = ParsePrimary();
  for (;;) {
    if (tok_.kind == Tok::kDot) {
      // "Out .Name" passes a With member; a dot that starts a continued
      // line goes on with the chain ("o.m() _" newline ".n()").
      if (statementHead && tok_.spaceBefore && !tok_.continued) return e;
      Next();
      // Any identifier may follow the dot, including keywords that are not names elsewhere.
      if (tok_.kind != Tok::kIdentifier) Fail(kErrExpectedIdentifier);
      ExprPtr m = NewExpr(ExprKind::kMember);
      m->name = tok_.text;
      m->folded = tok_.folded;
      m->left = std::move(e);
      Next();
      e = std::move(m);
    } else if (tok_.kind == Tok::kLParen) {
      // A literal, Nothing or a New expression followed by '(' is not called; the postfix chain
      // ends and the '(' is left to the caller.
      if (e->kind == ExprKind::kLiteral || e->kind == ExprKind::kNothing || e->kind == ExprKind::kNew)
        return e;
      ExprPtr c = NewExpr(ExprKind::kCall);
      // The call node is positioned at its callee, not at the '('.
      c->line = e->line;
      c->column = e->column;
      // hasParens tells "f(a)" apart from the parenthesis-free call form that ParseAssignOrCall
      // builds.
      c->hasParens = true;
      Next();
      ParseArguments(c.get());
      c->left = std::move(e);
      e = std::move(c);
    } else {
      return e;
    }
  }
}

ExprPtr Parser::ParsePrimary() {
  switch (tok_.kind) {
    case Tok::kLiteral: {
      ExprPtr e = NewExpr(ExprKind::kLiteral);
      // The value is moved out of tok_, which is safe to do because Next overwrites tok_ right
      // after.
      e->value = std::move(tok_.value);
      Next();
      return e;
    }
    case Tok::kLParen: {
      Next();
      ExprPtr e = ParseExpression();
      Expect(Tok::kRParen, kErrExpectedRParen);
      // No node is built for the parentheses themselves; the inner node is flagged, which
      // ParseAssignOrCall relies on to treat "Foo (a)" as passing a by value.
      e->parenthesized = true;
      return e;
    }
    case Tok::kDot: {
      // ".Name" inside With.
      ExprPtr e = NewExpr(ExprKind::kMember);
      Next();
      if (tok_.kind != Tok::kIdentifier) Fail(kErrExpectedIdentifier);
      e->name = tok_.text;
      e->folded = tok_.folded;
      Next();
      return e;
    }
    case Tok::kIdentifier:
      break;
    default:
      Fail(kErrExpectedExpression);
  }
  // The node starts as a literal, so for Empty the default-constructed value is kept as it is.
  ExprPtr e = NewExpr(ExprKind::kLiteral);
  switch (tok_.keyword) {
    case Kw::kTrue: e->value = com::Variant::Bool(true); Next(); return e;
    case Kw::kFalse: e->value = com::Variant::Bool(false); Next(); return e;
    case Kw::kEmpty: Next(); return e;
    case Kw::kNull: e->value = com::Variant::Null(); Next(); return e;
    case Kw::kNothing: e->kind = ExprKind::kNothing; Next(); return e;
    case Kw::kMe: e->kind = ExprKind::kMe; Next(); return e;
    // New takes a class name, not an expression: "New C" stores C in the node's name.
    case Kw::kNew:
      e->kind = ExprKind::kNew;
      Next();
      TakeName(&e->name, &e->folded);
      return e;
    default:
      break;
  }
  // Keywords that are not soft, such as If inside an expression, are rejected here.
  if (!IsName()) Fail(kErrExpectedExpression);
  e->kind = ExprKind::kName;
  e->name = tok_.text;
  e->folded = tok_.folded;
  Next();
  return e;
}

// ---- Statements -------------------------------------------------------------

bool Parser::AtBlockEnd() const {
  // Eof ends every block, so each construct's closing Expect reports the missing End, Loop, Next
  // or Wend.
  if (tok_.kind == Tok::kEof) return true;
  if (tok_.kind != Tok::kIdentifier) return false;
  switch (tok_.keyword) {
    // These words close some construct. ParseBlock stops on them, and the enclosing parser checks
    // that the word is the one it needs; Case, for example, ends each Select clause body.
    case Kw::kEnd: case Kw::kElse: case Kw::kElseIf: case Kw::kCase: case Kw::kLoop:
    case Kw::kNext: case Kw::kWend:
      return true;
    default:
      return false;
  }
}

void Parser::ParseBlock(Block* block, Context context) {
  // Each block level counts toward the nesting limit, as expressions do.
  Nest nest(this);
  for (;;) {
    // Blank lines and stray ':' between statements are skipped.
    SkipEmptyStatements();
    if (AtBlockEnd()) return;
    ParseDeclarationOrStatement(context, block);
  }
}

void Parser::ParseDeclarationOrStatement(Context context, Block* block) {
  // Procedures and classes are only allowed in the global code.
  bool global = context == Context::kGlobal;
  bool isPublic = true;
  bool hadVisibility = false;
  uint32_t line = tok_.line, column = tok_.column;
  // Public and Private are accepted only in global code. Followed by anything other than Const,
  // Sub, Function or a property header, they declare variables like Dim: "Private x, y(3)" becomes
  // one kDim statement positioned at Private.
  if (IsKw(Kw::kPublic) || IsKw(Kw::kPrivate)) {
    if (!global) Fail(kErrExpectedStatement);
    isPublic = IsKw(Kw::kPublic);
    hadVisibility = true;
    Next();
    // Default is allowed only on class members.
    if (IsKw(Kw::kDefault)) Fail(kErrMustBeInClass);
    if (IsKw(Kw::kConst)) {
      block->push_back(ParseConst());
      return;
    }
    if (!IsKw(Kw::kSub) && !IsKw(Kw::kFunction) && !AtPropertyDeclaration()) {
      // ParseDim is given the name directly because the visibility keyword already stands in for
      // Dim.
      auto s = ParseDim(StmtKind::kDim);
      s->line = line;
      s->column = column;
      block->push_back(std::move(s));
      return;
    }
  }
  bool property = AtPropertyDeclaration();
  // Inside a procedure, Sub, Function and property headers are errors.
  if (IsKw(Kw::kSub) || IsKw(Kw::kFunction) || (property && !global)) {
    if (!global) Fail(kErrExpectedStatement);
  }
  // Without a visibility keyword, a procedure is public.
  if (global && (IsKw(Kw::kSub) || IsKw(Kw::kFunction))) {
    unit_->procedures.push_back(ParseProcedure(isPublic, false, false));
    return;
  }
  // Property Get/Let/Set outside a class is kErrMustBeInClass.
  if (global && property) Fail(kErrMustBeInClass);
  if (global && IsKw(Kw::kClass)) {
    if (hadVisibility) Fail(kErrExpectedStatement);
    ParseClass();
    return;
  }
  // A Class inside a procedure body is rejected.
  if (IsKw(Kw::kClass)) Fail(kErrExpectedStatement);
  // An ordinary statement must be followed by ':', a line end, Eof or an End that closes the
  // enclosing block.
  block->push_back(ParseStatement(context, false));
  EndStatement();
}

std::unique_ptr<Stmt> Parser::ParseStatement(Context context, bool singleLine) {
  uint32_t line = tok_.line, column = tok_.column;
  // A statement starts with an identifier or with '.' (a With member); a literal or an operator
  // here fails.
  if (tok_.kind != Tok::kIdentifier && tok_.kind != Tok::kDot) Fail(kErrExpectedStatement);
  std::unique_ptr<Stmt> s;
  switch (tok_.keyword) {
    case Kw::kDim: Next(); s = ParseDim(StmtKind::kDim); break;
    case Kw::kReDim: Next(); s = ParseDim(StmtKind::kReDim); break;
    // ParseConst consumes Const itself, unlike Dim and ReDim, whose keyword is consumed here.
    case Kw::kConst: s = ParseConst(); break;
    case Kw::kErase: {
      Next();
      s = NewStmt(StmtKind::kErase, line, column);
      // Erase takes exactly one plain name; members and indexes fail in TakeName or at the
      // statement end.
      ExprPtr e = NewExpr(ExprKind::kName);
      TakeName(&e->name, &e->folded);
      s->target = std::move(e);
      break;
    }
    case Kw::kIf: s = ParseIf(context); break;
    case Kw::kSelect: s = ParseSelect(context); break;
    case Kw::kFor: s = ParseFor(context); break;
    case Kw::kDo: s = ParseDo(context); break;
    case Kw::kWhile: s = ParseWhile(context); break;
    case Kw::kWith: s = ParseWith(context); break;
    case Kw::kSet: Next(); s = ParseAssignOrCall(true, false); break;
    case Kw::kLet: Next(); s = ParseAssignOrCall(false, false); break;
    case Kw::kCall: Next(); s = ParseAssignOrCall(false, true); break;
    // Stop is parsed as a statement that does nothing.
    case Kw::kStop: Next(); s = NewStmt(StmtKind::kNop, line, column); break;
    case Kw::kExit: {
      Next();
      s = NewStmt(StmtKind::kExit, line, column);
      // Outside any procedure, procedure_ is null, so Exit Sub, Exit Function and Exit Property
      // all fail.
      ProcKind kind = procedure_ ? procedure_->kind : ProcKind::kSub;
      if (IsKw(Kw::kDo)) {
        // doDepth_ counts the enclosing Do loops of the current procedure; a While/Wend loop does
        // not raise it.
        if (doDepth_ == 0) Fail(kErrInvalidExit);
        s->exit = ExitKind::kDo;
      } else if (IsKw(Kw::kFor)) {
        if (forDepth_ == 0) Fail(kErrInvalidExit);
        s->exit = ExitKind::kFor;
      } else if (IsKw(Kw::kSub)) {
        if (!procedure_ || kind != ProcKind::kSub) Fail(kErrInvalidExit);
        s->exit = ExitKind::kSub;
      } else if (IsKw(Kw::kFunction)) {
        if (!procedure_ || kind != ProcKind::kFunction) Fail(kErrInvalidExit);
        s->exit = ExitKind::kFunction;
      } else if (IsKw(Kw::kProperty)) {
        if (!procedure_ || (kind != ProcKind::kPropertyGet && kind != ProcKind::kPropertyLet &&
                            kind != ProcKind::kPropertySet))
          Fail(kErrInvalidExit);
        s->exit = ExitKind::kProperty;
      } else {
        Fail(kErrInvalidExit);
      }
      // Consumes the Do, For, Sub, Function or Property word.
      Next();
      break;
    }
    case Kw::kOn: {
      Next();
      ExpectKw(Kw::kError, kErrSyntax);
      if (IsKw(Kw::kResume)) {
        Next();
        ExpectKw(Kw::kNext, kErrSyntax);
        s = NewStmt(StmtKind::kOnErrorResumeNext, line, column);
      } else if (IsKw(Kw::kGoTo)) {
        Next();
        // Only the literal 0, lexed as VT_I2, is accepted after GoTo; labels and other numbers
        // fail.
        if (tok_.kind != Tok::kLiteral || tok_.value.vt != com::VT_I2 || tok_.value.iVal != 0) Fail(kErrSyntax);
        Next();
        s = NewStmt(StmtKind::kOnErrorGoto0, line, column);
      } else {
        Fail(kErrSyntax);
      }
      break;
    }
    case Kw::kOption: {
      Next();
      ExpectKw(Kw::kExplicit, kErrSyntax);
      // The flag is set wherever the statement appears, and the statement itself becomes a no-op.
      unit_->optionExplicit = true;
      s = NewStmt(StmtKind::kNop, line, column);
      break;
    }
    // Reaching ParseStatement at one of these words means nothing is open for it to close. Fail
    // does not return, so there is no fall-through between the cases.
    case Kw::kElse: case Kw::kElseIf: case Kw::kEnd: case Kw::kWend: case Kw::kCase:
      Fail(kErrExpectedStatement);
    case Kw::kLoop:
      Fail(kErrLoopWithoutDo);
    case Kw::kNext:
      Fail(kErrUnexpectedNext);
    // Me starts statements such as "Me.x = 1"; assigning to bare Me is rejected in
    // ParseAssignOrCall.
    case Kw::kMe:
    case Kw::kNone:
      s = ParseAssignOrCall(false, false);
      break;
    default:
      if (IsSoftKeyword(tok_.keyword)) {
        s = ParseAssignOrCall(false, false);
        break;
      }
      Fail(kErrExpectedStatement);
  }
  // The position is reset to the statement's first token, so Set, Let and Call statements report
  // the keyword's position.
  s->line = line;
  s->column = column;
  (void)singleLine;
  return s;
}

std::unique_ptr<Stmt> Parser::ParseAssignOrCall(bool isSet, bool isCall) {
  uint32_t line = tok_.line, column = tok_.column;
  // "Call (New C).m()" and "Call (f)(x)": Call may start with an expression in parentheses.
  bool opens = tok_.kind == Tok::kIdentifier || tok_.kind == Tok::kDot || (isCall && tok_.kind == Tok::kLParen);
  if (!opens) Fail(kErrExpectedIdentifier);
  // statementHead is true unless the statement began with Call, which lets "Out .Name" pass .Name
  // as an argument.
  ExprPtr head = ParsePostfix(!isCall);
  // With Call, "Call (f)(x)" parses (f) as a flagged name followed by a call; "Call (1)" fails
  // here because a literal is left.
  if (head->kind != ExprKind::kName && head->kind != ExprKind::kMember && head->kind != ExprKind::kCall &&
      head->kind != ExprKind::kMe)
    Fail(kErrExpectedStatement);
  // Set requires '='. A Let or plain statement assigns when '=' follows the head, and an indexed
  // head is kept as a call: "a(1) = 2" assigns to a call node. After Call, '=' is never an
  // assignment.
  if (isSet || (!isCall && tok_.kind == Tok::kEq)) {
    Expect(Tok::kEq, kErrExpectedEquals);
    // "Me = x" is rejected, but "Me.x = x" is accepted because the head is then a member.
    if (head->kind == ExprKind::kMe) Fail(kErrInvalidMe);
    auto s = NewStmt(isSet ? StmtKind::kSet : StmtKind::kAssign, line, column);
    s->target = std::move(head);
    s->value = ParseExpression();
    return s;
  }
  auto s = NewStmt(StmtKind::kCall, line, column);
  if (isCall) {
    // After Call, the target must fill the rest of the statement; Else may follow because a
    // single-line If can continue.
    if (!AtStatementEnd() && !IsKw(Kw::kElse)) Fail(kErrExpectedEndOfStatement);
    // "Call f" becomes a zero-argument call; "Call f(a, b)" keeps its parenthesised arguments as
    // parsed.
    if (head->kind != ExprKind::kCall) {
      ExprPtr call = std::make_unique<Expr>();
      call->kind = ExprKind::kCall;
      call->line = head->line;
      call->column = head->column;
      call->left = std::move(head);
      head = std::move(call);
    }
    s->target = std::move(head);
    return s;
  }
  // No arguments follow the head.
  if (AtStatementEnd() || IsKw(Kw::kElse)) {
    if (head->kind == ExprKind::kCall) {
      // "Foo(a)" as a statement passes (a) by value; "Foo(a, b)" is an error.
      if (head->args.size() > 1) RaiseCompile(kErrParensOnSubCall, line, column);
      if (head->args.size() == 1 && head->args[0]) head->args[0]->parenthesized = true;
      head->hasParens = false;
      s->target = std::move(head);
    } else {
      // A bare "Foo" or "o.m" is wrapped in a zero-argument call.
      ExprPtr call = std::make_unique<Expr>();
      call->kind = ExprKind::kCall;
      call->line = head->line;
      call->column = head->column;
      call->left = std::move(head);
      s->target = std::move(call);
    }
    return s;
  }
  // A call with arguments written without parentheses.
  ExprPtr call = std::make_unique<Expr>();
  call->kind = ExprKind::kCall;
  call->line = head->line;
  call->column = head->column;
  // Tracing "Foo (a) + 1, b": the head is Foo(a) with parentheses, a becomes pending, and the loop
  // then reads "(a) + 1" and b, giving [(a) + 1, b]. "Foo (a, b) c" fails because the parentheses
  // held two arguments.
  if (head->kind == ExprKind::kCall && head->hasParens) {
    // "Foo (a) + 1, b": what looked like Foo's parentheses opens the first argument.
    if (head->args.size() != 1 || !head->args[0]) RaiseCompile(kErrParensOnSubCall, line, column);
    head->args[0]->parenthesized = true;
    pendingPrimary_ = std::move(head->args[0]);
    call->left = std::move(head->left);
  } else {
    call->left = std::move(head);
  }
  for (;;) {
    // A leading comma means the first argument is omitted ("Foo , b" gives [null, b]), unless the
    // pending primary is waiting to be that first argument.
    if (tok_.kind == Tok::kComma && !pendingPrimary_) {
      call->args.push_back(nullptr);
    } else {
      call->args.push_back(ParseExpression());
    }
    if (tok_.kind != Tok::kComma) break;
    Next();
    // A trailing comma adds an omitted last argument: "Foo a," gives [a, null].
    if (AtStatementEnd()) {
      call->args.push_back(nullptr);
      break;
    }
  }
  if (!AtStatementEnd() && !IsKw(Kw::kElse)) Fail(kErrExpectedEndOfStatement);
  s->target = std::move(call);
  return s;
}

// Reads statements joined by ':' on one line. It stops at the line end, at Else, or when ':' is
// followed by another statement end or by Else, as in "a : Else b". The line end itself is left
// for the caller's EndStatement.
void Parser::ParseSingleLineStatements(Block* block, Context context) {
  for (;;) {
    block->push_back(ParseStatement(context, true));
    if (tok_.kind == Tok::kEndOfStatement && !tok_.isNewline) {
      Next();
      if (IsEos() || IsKw(Kw::kElse)) break;
      continue;
    }
    break;
  }
}

std::unique_ptr<Stmt> Parser::ParseIf(Context context) {
  auto s = NewStmt(StmtKind::kIf, tok_.line, tok_.column);
  Next();  // If
  IfBranch first;
  first.condition = ParseExpression();
  ExpectKw(Kw::kThen, kErrExpectedThen);
  // "If c Then :" with nothing more on the line opens a block like a line end.
  if (tok_.kind == Tok::kEndOfStatement && !tok_.isNewline) {
    // PeekNext checks what follows the ':' without consuming it.
    Token next = PeekNext();
    if (next.kind == Tok::kEof || (next.kind == Tok::kEndOfStatement && next.isNewline)) Next();
  }
  // A line end right after Then opens the block form. Eof also takes the block form, where the
  // missing End If is then reported.
  if (!(tok_.kind == Tok::kEndOfStatement && tok_.isNewline) && tok_.kind != Tok::kEof) {
    // Single-line form: If c Then a : b Else c : d
    if (tok_.kind == Tok::kEndOfStatement) Next();
    ParseSingleLineStatements(&first.body, context);
    s->branches.push_back(std::move(first));
    // "If c Then a Else" with nothing after Else gives an empty Else branch.
    if (IsKw(Kw::kElse)) {
      Next();
      IfBranch other;
      if (!IsEos()) ParseSingleLineStatements(&other.body, context);
      s->branches.push_back(std::move(other));
    }
    // An "End If" on the same line is tolerated (another End closes an outer block).
    if (IsKw(Kw::kEnd) && IsKwToken(PeekNext(), Kw::kIf)) {
      Next();
      ExpectKw(Kw::kIf, kErrExpectedIf);
    }
    return s;
  }
  // Block form: the Then body runs up to ElseIf, Else or End.
  ParseBlock(&first.body, context);
  s->branches.push_back(std::move(first));
  for (;;) {
    if (IsKw(Kw::kElseIf)) {
      Next();
      IfBranch b;
      b.condition = ParseExpression();
      ExpectKw(Kw::kThen, kErrExpectedThen);
      // Statements on the ElseIf line itself go into the branch body first, and ParseBlock then
      // appends the following lines to the same body.
      if (!IsEos()) {
        ParseSingleLineStatements(&b.body, context);
      }
      ParseBlock(&b.body, context);
      s->branches.push_back(std::move(b));
    } else if (IsKw(Kw::kElse)) {
      Next();
      IfBranch b;
      if (!IsEos()) ParseSingleLineStatements(&b.body, context);
      ParseBlock(&b.body, context);
      s->branches.push_back(std::move(b));
      // Nothing but End may follow an Else body, so a second Else or a later ElseIf fails.
      if (!IsKw(Kw::kEnd)) Fail(kErrExpectedEnd);
    } else {
      break;
    }
  }
  ExpectKw(Kw::kEnd, kErrExpectedEnd);
  ExpectKw(Kw::kIf, kErrExpectedIf);
  return s;
}

std::unique_ptr<Stmt> Parser::ParseSelect(Context context) {
  auto s = NewStmt(StmtKind::kSelect, tok_.line, tok_.column);
  Next();
  ExpectKw(Kw::kCase, kErrExpectedCase);
  s->value = ParseExpression();
  EndStatement();
  // Blank lines between "Select Case x" and the first Case are skipped. Any other statement there
  // stops the loop, and the End check then fails.
  SkipEmptyStatements();
  while (IsKw(Kw::kCase)) {
    Next();
    CaseClause clause;
    // "Case Else" leaves the clause with no tests, and that empty list is how it is recognised
    // below.
    if (IsKw(Kw::kElse)) {
      Next();
    } else {
      for (;;) {
        CaseTest test;
        // "Case Is > 3" requires a comparison operator. The operand is parsed at concatenation
        // level, so "Case Is > a & b" works but no comparison can nest inside it.
        if (IsKw(Kw::kIs)) {
          Next();
          test.kind = CaseKind::kIs;
          switch (tok_.kind) {
            case Tok::kEq: test.op = Op::kEq; break;
            case Tok::kNe: test.op = Op::kNe; break;
            case Tok::kLt: test.op = Op::kLt; break;
            case Tok::kLe: test.op = Op::kLe; break;
            case Tok::kGt: test.op = Op::kGt; break;
            case Tok::kGe: test.op = Op::kGe; break;
            default: Fail(kErrSyntax);
          }
          Next();
          test.value = ParseConcat();
        } else {
          // Otherwise the test holds one value, or a range with To, as in "Case 1 To 5". Commas
          // combine tests: "Case 1, 3 To 5, Is > 9".
          test.value = ParseExpression();
          if (IsKw(Kw::kTo)) {
            Next();
            test.kind = CaseKind::kRange;
            test.upper = ParseExpression();
          }
        }
        clause.tests.push_back(std::move(test));
        if (tok_.kind != Tok::kComma) break;
        Next();
      }
    }
    // Consumes the ':' or line end, so "Case 1: x = 1" keeps x = 1 on the Case line.
    if (tok_.kind == Tok::kEndOfStatement) Next();
    ParseBlock(&clause.body, context);
    bool isElse = clause.tests.empty();
    s->cases.push_back(std::move(clause));
    // Case Else must be the last clause before End Select.
    if (isElse && !IsKw(Kw::kEnd)) Fail(kErrExpectedEnd);
  }
  ExpectKw(Kw::kEnd, kErrExpectedEnd);
  ExpectKw(Kw::kSelect, kErrExpectedSelect);
  return s;
}

std::unique_ptr<Stmt> Parser::ParseFor(Context context) {
  uint32_t line = tok_.line, column = tok_.column;
  Next();
  std::unique_ptr<Stmt> s;
  if (IsKw(Kw::kEach)) {
    Next();
    s = NewStmt(StmtKind::kForEach, line, column);
    ExprPtr var = NewExpr(ExprKind::kName);
    // The loop variable must be a plain name, and failing this check raises kErrInvalidForVariable
    // rather than the generic identifier error.
    if (!IsName()) Fail(kErrInvalidForVariable);
    TakeName(&var->name, &var->folded);
    s->target = std::move(var);
    ExpectKw(Kw::kIn, kErrExpectedIn);
    s->value = ParseExpression();
  } else {
    s = NewStmt(StmtKind::kFor, line, column);
    ExprPtr var = NewExpr(ExprKind::kName);
    if (!IsName()) Fail(kErrInvalidForVariable);
    TakeName(&var->name, &var->folded);
    s->target = std::move(var);
    Expect(Tok::kEq, kErrExpectedEquals);
    s->value = ParseExpression();
    ExpectKw(Kw::kTo, kErrExpectedTo);
    s->limit = ParseExpression();
    if (IsKw(Kw::kStep)) {
      Next();
      s->step = ParseExpression();
    }
  }
  EndStatement();
  // For and For Each both count toward forDepth_, which allows Exit For anywhere in the body,
  // including inside nested Do or While loops.
  ++forDepth_;
  ParseBlock(&s->body, context);
  --forDepth_;
  ExpectKw(Kw::kNext, kErrExpectedNext);
  // An optional name after Next is consumed without being compared to the loop variable.
  if (IsName()) Next();  // "Next i"
  return s;
}

std::unique_ptr<Stmt> Parser::ParseDo(Context context) {
  auto s = NewStmt(StmtKind::kDo, tok_.line, tok_.column);
  Next();
  // The condition may stand after Do or after Loop, but not in both places. With neither, the loop
  // has no condition and value stays null.
  if (IsKw(Kw::kWhile) || IsKw(Kw::kUntil)) {
    s->until = IsKw(Kw::kUntil);
    Next();
    s->value = ParseExpression();
  } else if (!IsEos()) {
    Fail(kErrExpectedWhileUntilEos);
  }
  EndStatement();
  ++doDepth_;
  ParseBlock(&s->body, context);
  --doDepth_;
  ExpectKw(Kw::kLoop, kErrExpectedLoop);
  if (IsKw(Kw::kWhile) || IsKw(Kw::kUntil)) {
    // A condition after Loop when Do already had one is an error.
    if (s->value) Fail(kErrExpectedEndOfStatement);
    s->until = IsKw(Kw::kUntil);
    s->conditionAtEnd = true;
    Next();
    s->value = ParseExpression();
  } else if (!AtStatementEnd()) {
    Fail(kErrExpectedWhileUntilEos);
  }
  return s;
}

std::unique_ptr<Stmt> Parser::ParseWhile(Context context) {
  // While/Wend is stored as a Do loop with its condition tested at the top, flagged as whileWend.
  auto s = NewStmt(StmtKind::kDo, tok_.line, tok_.column);
  s->whileWend = true;
  Next();
  s->value = ParseExpression();
  EndStatement();
  // While/Wend has no Exit of its own; Exit Do inside refers to an outer Do.
  ParseBlock(&s->body, context);
  ExpectKw(Kw::kWend, kErrExpectedWend);
  return s;
}

std::unique_ptr<Stmt> Parser::ParseWith(Context context) {
  auto s = NewStmt(StmtKind::kWith, tok_.line, tok_.column);
  Next();
  // The With object can be any expression; ".Name" in the body parses as a member without a left
  // operand.
  s->target = ParseExpression();
  EndStatement();
  ParseBlock(&s->body, context);
  ExpectKw(Kw::kEnd, kErrExpectedEnd);
  ExpectKw(Kw::kWith, kErrExpectedWith);
  return s;
}

// Nothing is consumed when no '(' follows. "x()" declares an array without bounds and is allowed
// only where allowEmpty is set; isArray is set even then.
void Parser::ParseArrayBounds(std::vector<ExprPtr>* bounds, bool* isArray, bool allowEmpty) {
  if (tok_.kind != Tok::kLParen) return;
  *isArray = true;
  Next();
  if (tok_.kind == Tok::kRParen) {
    if (!allowEmpty) Fail(kErrExpectedExpression);
    Next();
    return;
  }
  for (;;) {
    bounds->push_back(ParseExpression());
    if (tok_.kind != Tok::kComma) break;
    Next();
  }
  Expect(Tok::kRParen, kErrExpectedRParen);
}

std::unique_ptr<Stmt> Parser::ParseDim(StmtKind kind) {
  auto s = NewStmt(kind, tok_.line, tok_.column);
  // Preserve is recognised only directly after ReDim.
  if (kind == StmtKind::kReDim && IsKw(Kw::kPreserve)) {
    s->preserve = true;
    Next();
  }
  for (;;) {
    VarDecl d;
    d.line = tok_.line;
    d.column = tok_.column;
    TakeName(&d.name, &d.folded);
    ParseArrayBounds(&d.bounds, &d.isArray, kind == StmtKind::kDim);
    // ReDim must give bounds: "ReDim x" and "ReDim x()" both fail.
    if (kind == StmtKind::kReDim && d.bounds.empty()) Fail(kErrExpectedLParen);
    s->decls.push_back(std::move(d));
    if (tok_.kind != Tok::kComma) break;
    Next();
  }
  return s;
}

std::unique_ptr<Stmt> Parser::ParseConst() {
  auto s = NewStmt(StmtKind::kConst, tok_.line, tok_.column);
  Next();  // Const
  for (;;) {
    VarDecl d;
    d.line = tok_.line;
    d.column = tok_.column;
    TakeName(&d.name, &d.folded);
    Expect(Tok::kEq, kErrExpectedEquals);
    // A literal, optionally signed (or in parentheses).
    ExprPtr value = ParseExpression();
    const Expr* v = value.get();
    if (v->kind == ExprKind::kUnary && v->op == Op::kNeg) v = v->left.get();
    if (v->kind != ExprKind::kLiteral && v->kind != ExprKind::kNothing) RaiseCompile(kErrExpectedLiteral, d.line, d.column);
    // The constant's value is kept as the only element of the declaration's bounds vector.
    d.bounds.push_back(std::move(value));
    s->decls.push_back(std::move(d));
    if (tok_.kind != Tok::kComma) break;
    Next();
  }
  return s;
}

// Called with tok_ on Sub, Function or Property; the header keyword decides the kind and which
// word must follow End.
std::unique_ptr<Procedure> Parser::ParseProcedure(bool isPublic, bool isDefault, bool inClass) {
  auto p = std::make_unique<Procedure>();
  p->isPublic = isPublic;
  p->isDefault = isDefault;
  p->line = tok_.line;
  p->column = tok_.column;
  Kw endKw;
  if (IsKw(Kw::kSub)) {
    p->kind = ProcKind::kSub;
    endKw = Kw::kSub;
  } else if (IsKw(Kw::kFunction)) {
    p->kind = ProcKind::kFunction;
    endKw = Kw::kFunction;
  } else {
    // Only Property is consumed here; the Next after the kind checks consumes Sub, Function, Get,
    // Let or Set.
    Next();  // Property
    if (IsKw(Kw::kGet)) p->kind = ProcKind::kPropertyGet;
    else if (IsKw(Kw::kLet)) p->kind = ProcKind::kPropertyLet;
    else if (IsKw(Kw::kSet)) p->kind = ProcKind::kPropertySet;
    else Fail(kErrExpectedLetSetGet);
    endKw = Kw::kProperty;
  }
  // Default is allowed on Function, Sub and Property Get; on Property Let or Set it raises
  // kErrDefaultOnlyOnGet.
  if (isDefault && p->kind != ProcKind::kFunction && p->kind != ProcKind::kPropertyGet && p->kind != ProcKind::kSub)
    Fail(kErrDefaultOnlyOnGet);
  Next();
  TakeName(&p->name, &p->folded);
  // The parameter list is optional: "Sub f" has no parameters.
  if (tok_.kind == Tok::kLParen) {
    Next();
    if (tok_.kind != Tok::kRParen) {
      for (;;) {
        Param param;
        // ByRef is accepted and dropped, since a parameter without byVal is already passed by
        // reference.
        if (IsKw(Kw::kByVal)) { param.byVal = true; Next(); }
        else if (IsKw(Kw::kByRef)) Next();
        TakeName(&param.name, &param.folded);
        // "a()" marks an array parameter; nothing may stand between the parentheses.
        if (tok_.kind == Tok::kLParen) {
          Next();
          Expect(Tok::kRParen, kErrExpectedRParen);
          param.isArray = true;
        }
        p->params.push_back(std::move(param));
        if (tok_.kind != Tok::kComma) break;
        Next();
      }
    }
    Expect(Tok::kRParen, kErrExpectedRParen);
  }
  // Property Let and Set need at least one parameter to receive the assigned value.
  if ((p->kind == ProcKind::kPropertyLet || p->kind == ProcKind::kPropertySet) && p->params.empty())
    Fail(kErrPropertyNeedsArg);
  // The folded name makes this check case-insensitive, and it applies only to class members.
  if (inClass && (p->folded == u"class_initialize" || p->folded == u"class_terminate") && !p->params.empty())
    RaiseCompile(kErrInitTermArgs, p->line, p->column);
  EndHeader();
  // The enclosing procedure and loop depths are saved and then zeroed, so an Exit Do or Exit For
  // in the body cannot refer to a loop around the declaration. They are restored after the body.
  Procedure* saved = procedure_;
  int savedDo = doDepth_, savedFor = forDepth_;
  procedure_ = p.get();
  doDepth_ = forDepth_ = 0;
  ParseBlock(&p->body, Context::kProcedure);
  procedure_ = saved;
  doDepth_ = savedDo;
  forDepth_ = savedFor;
  // The closing pair must match the header: a Function closed by "End Sub" fails with
  // kErrExpectedFunction.
  if (!IsKw(Kw::kEnd)) {
    Fail(endKw == Kw::kSub ? kErrExpectedSub : endKw == Kw::kFunction ? kErrExpectedFunction : kErrExpectedProperty);
  }
  Next();
  if (!IsKw(endKw))
    Fail(endKw == Kw::kSub ? kErrExpectedSub : endKw == Kw::kFunction ? kErrExpectedFunction : kErrExpectedProperty);
  Next();
  EndStatement();
  return p;
}

void Parser::ParseClass() {
  auto c = std::make_unique<ClassDecl>();
  c->line = tok_.line;
  c->column = tok_.column;
  Next();  // Class
  TakeName(&c->name, &c->folded);
  // The first member may stand on the Class line.
  EndHeader();
  bool haveDefault = false;
  for (;;) {
    SkipEmptyStatements();
    // Any End ends the member list; only "End Class" is accepted after it.
    if (IsKw(Kw::kEnd)) break;
    if (tok_.kind == Tok::kEof) Fail(kErrExpectedEnd);
    bool isPublic = true;
    bool isDefault = false;
    bool isDim = false;
    // A member is [Public|Private [Default]] followed by a procedure, or a field list introduced
    // by Public, Private or Dim. Dim fields keep isPublic true.
    if (IsKw(Kw::kPublic) || IsKw(Kw::kPrivate)) {
      isPublic = IsKw(Kw::kPublic);
      Next();
      if (IsKw(Kw::kDefault)) {
        // "Private Default" is rejected, and Default must be followed by a Sub, Function or
        // property header.
        if (!isPublic) Fail(kErrDefaultNeedsPublic);
        isDefault = true;
        Next();
        if (!IsKw(Kw::kFunction) && !AtPropertyDeclaration() && !IsKw(Kw::kSub)) Fail(kErrDefaultOnlyOnProc);
      }
    } else if (IsKw(Kw::kDim)) {
      isDim = true;
      Next();
    } else if (IsKw(Kw::kDefault)) {
      Fail(kErrDefaultNeedsPublic);
    }
    if (!isDim && (IsKw(Kw::kSub) || IsKw(Kw::kFunction) || AtPropertyDeclaration())) {
      if (isDefault) {
        // At most one default member per class.
        if (haveDefault) Fail(kErrMultipleDefault);
        haveDefault = true;
      }
      c->procedures.push_back(ParseProcedure(isPublic, isDefault, true));
      continue;
    }
    // A class body holds only procedures and fields: Const and executable statements fail.
    if (IsKw(Kw::kConst)) Fail(kErrExpectedStatement);
    if (!IsName()) Fail(kErrExpectedStatement);
    // "Private a, b(3), c()" yields three fields that share one visibility.
    for (;;) {
      FieldDecl f;
      f.isPublic = isPublic;
      TakeName(&f.name, &f.folded);
      ParseArrayBounds(&f.bounds, &f.isArray, true);
      c->fields.push_back(std::move(f));
      if (tok_.kind != Tok::kComma) break;
      Next();
    }
    EndStatement();
  }
  // Consumes the End found at the top of the loop.
  Next();  // End
  ExpectKw(Kw::kClass, kErrExpectedClass);
  EndStatement();
  // Classes are appended after their End Class, so unit_->classes follows source order.
  unit_->classes.push_back(std::move(c));
}

std::unique_ptr<Unit> Parser::ParseProgram() {
  unit_ = std::make_unique<Unit>();
  for (;;) {
    // ParseBlock returns at Eof or at a block-closing word. At top level such a word has nothing
    // open to close, so anything but Eof is an error: a lone "End" raises kErrExpectedStatement.
    ParseBlock(&unit_->global.body, Context::kGlobal);
    if (tok_.kind == Tok::kEof) break;
    // A block end with nothing to close.
    if (IsKw(Kw::kLoop)) Fail(kErrLoopWithoutDo);
    if (IsKw(Kw::kNext)) Fail(kErrUnexpectedNext);
    Fail(kErrExpectedStatement);
  }
  // unit_ is a member, so the move is needed to hand ownership out.
  return std::move(unit_);
}

std::unique_ptr<Unit> Parser::ParseExpressionText() {
  unit_ = std::make_unique<Unit>();
  // Line ends around the expression are tolerated; any other token after it fails.
  SkipEmptyStatements();
  unit_->expression = ParseExpression();
  SkipEmptyStatements();
  if (tok_.kind != Tok::kEof) Fail(kErrExpectedEndOfStatement);
  return std::move(unit_);
}

}  // namespace

// A fresh Parser is built for each call, so no state carries over from one unit to the next.
std::unique_ptr<Unit> ParseUnit(std::u16string_view source, ParseMode mode) {
  Parser parser(source);
  return mode == ParseMode::kExpression ? parser.ParseExpressionText() : parser.ParseProgram();
}

}  // namespace vbs
