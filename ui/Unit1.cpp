#include "ui/Unit1.h"

#include "vcl/ExtCtrls.h"
#include "vcl/MediaPlayer.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <vector>

TForm1* Form1 = nullptr;

TForm1::TForm1(TApplication* owner) : TForm(owner) {
    Name = "Form1";
    SetCaption("Крестики-Нолики");
    SetLeft(292);
    SetTop(128);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(0);
    SetColor(clBtnFace);
    SetFont(TFont{"MS Sans Serif", -11, clWindowText, DEFAULT_CHARSET});
    SetClientWidth(515);
    SetClientHeight(209);
    LoadControls();
    LoadMenu();
    PopupMenu = PopupMenu1;
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnDblClick = [this](TObject* s) { FormDblClick(s); };
    OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) {
        FormKeyDown(s, key, shift);
        BoardKeyDown(s, key, shift);
    };
    OnMouseMove = [this](TObject* s, TShiftState shift, int x, int y) {
        FormMouseMove(s, shift, x, y);
    };
}

TForm1::~TForm1() {
    Timer1->SetEnabled(false);
    // The pen kept for the next glitch line goes with the window.
    if (GlitchPen)
        DeleteObject(GlitchPen);
}

void TForm1::LoadControls() {
    using Handler = void (TForm1::*)(TObject*);
    struct EditRow {
        TEdit* TForm1::*member;
        Handler click;
        int left, top;
    };
    static const EditRow edits[9] = {
        {&TForm1::Edit1, &TForm1::Edit1Click, 16, 8},
        {&TForm1::Edit2, &TForm1::Edit2Click, 56, 8},
        {&TForm1::Edit3, &TForm1::Edit3Click, 96, 8},
        {&TForm1::Edit4, &TForm1::Edit4Click, 16, 48},
        {&TForm1::Edit5, &TForm1::Edit5Click, 56, 48},
        {&TForm1::Edit6, &TForm1::Edit6Click, 96, 48},
        {&TForm1::Edit7, &TForm1::Edit7Click, 16, 88},
        {&TForm1::Edit8, &TForm1::Edit8Click, 56, 88},
        {&TForm1::Edit9, &TForm1::Edit9Click, 96, 88},
    };
    for (int i = 0; i < 9; ++i) {
        auto* edit = new TEdit(this);
        edit->Name = "Edit" + std::to_string(i + 1);
        edit->SetBounds(edits[i].left, edits[i].top, 21, 21);
        edit->TabOrder = i;
        edit->SetAccessibleName(CellAccessibleName(i + 1, Empty));
        const Handler click = edits[i].click;
        edit->OnClick = [this, click](TObject* s) {
            textMoveByKey_ = enterPressed_;
            (this->*click)(s);
        };
        edit->OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) {
            EditKeyDown(s, key, shift);
        };
        this->*edits[i].member = edit;
    }

    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetInterval(10);
    Timer1->SetEnabled(true);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };

    // The pictures start out of sight, below the part of the window that is ever shown; the
    // tick gives every picture it shows its place.
    TImage* TForm1::*const empties[9] = {&TForm1::Image1, &TForm1::Image2, &TForm1::Image3,
                                         &TForm1::Image4, &TForm1::Image5, &TForm1::Image6,
                                         &TForm1::Image7, &TForm1::Image8, &TForm1::Image9};
    TImage* TForm1::*const crosses[9] = {&TForm1::Image11, &TForm1::Image12, &TForm1::Image13,
                                         &TForm1::Image14, &TForm1::Image15, &TForm1::Image16,
                                         &TForm1::Image17, &TForm1::Image18, &TForm1::Image19};
    TImage* TForm1::*const noughts[9] = {&TForm1::Image20, &TForm1::Image21, &TForm1::Image22,
                                         &TForm1::Image23, &TForm1::Image24, &TForm1::Image25,
                                         &TForm1::Image26, &TForm1::Image27, &TForm1::Image28};
    const Handler imageClicks[9] = {
        &TForm1::Image1Click, &TForm1::Image2Click, &TForm1::Image3Click,
        &TForm1::Image4Click, &TForm1::Image5Click, &TForm1::Image6Click,
        &TForm1::Image7Click, &TForm1::Image8Click, &TForm1::Image9Click};
    const int lefts[9] = {18, 74, 130, 186, 242, 298, 354, 410, 466};
    // A screen reader reads each picture as a button named by its cell and the mark it shows.
    auto picture = [this](const AnsiString& name, const char* resource, int left, int top, int cell,
                          CellMark mark) {
        auto* image = new TImage(this);
        image->Name = name;
        image->SetBounds(left, top, 50, 50);
        image->LoadPicture(resource);
        image->SetAccessibleName(CellAccessibleName(cell, mark));
        image->SetAccessibleRole(TAccessibleRole::Button);
        return image;
    };
    for (int i = 0; i < 9; ++i) {
        TImage* empty = picture("Image" + std::to_string(i + 1), ":/empty.bmp",
                                i == 0 ? 20 : lefts[i], 250, i + 1, Empty);
        const Handler click = imageClicks[i];
        empty->OnClick = [this, click](TObject* s) { (this->*click)(s); };
        this->*empties[i] = empty;
    }
    for (int i = 0; i < 9; ++i)
        this->*crosses[i] =
            picture("Image" + std::to_string(11 + i), ":/cross.bmp", lefts[i], 306, i + 1, Cross);
    for (int i = 0; i < 9; ++i)
        this->*noughts[i] =
            picture("Image" + std::to_string(20 + i), ":/nought.bmp", lefts[i], 362, i + 1, Nought);

    MediaPlayer1 = new TMediaPlayer(this, TMediaOutput::Channel);
    MediaPlayer2 = new TMediaPlayer(this, TMediaOutput::Channel);
    MediaPlayer3 = new TMediaPlayer(this, TMediaOutput::MusicStream);
    int order = 9, top = -8;
    for (TMediaPlayer* player : {MediaPlayer1, MediaPlayer2, MediaPlayer3}) {
        player->Name = "MediaPlayer" + std::to_string(order - 8);
        player->Left = 152;
        player->Top = top;
        player->Width = 253;
        player->Height = 20;
        player->Visible = false;
        player->TabOrder = order++;
        top = top == -8 ? 8 : 16;
    }
}

void TForm1::LoadMenu() {
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->Name = "PopupMenu1";
    using Handler = void (TForm1::*)(TObject*);
    struct Row {
        int level;
        TMenuItem* TForm1::*member;
        const char* name;
        const char* caption;
        Handler click;
    };
    static const Row rows[] = {
        {1, &TForm1::N16, "N16", "Игра", nullptr},
        {2, &TForm1::N1, "N1", "Новая игра", &TForm1::N1Click},
        {2, &TForm1::N6, "N6", "Ход компьютеру", &TForm1::N6Click},
        {2, &TForm1::N27, "N27", "-", nullptr},
        {2, &TForm1::N12, "N12", "Победы:", nullptr},
        {3, &TForm1::N14, "N14", "0", nullptr},
        {2, &TForm1::N13, "N13", "Поражения:", nullptr},
        {3, &TForm1::N01, "N01", "0", nullptr},
        {2, &TForm1::N28, "N28", "Тип игры", nullptr},
        {3, &TForm1::N29, "N29", "Автомат", &TForm1::N29Click},
        {3, &TForm1::N30, "N30", "Полуавтомат", &TForm1::N30Click},
        {3, &TForm1::N31, "N31", "Ручной", &TForm1::N31Click},
        {2, &TForm1::N35, "N35", "-", nullptr},
        {2, &TForm1::N34, "N34", "Помощь", &TForm1::N34Click},
        {1, &TForm1::N15, "N15", "Настройки", nullptr},
        {2, &TForm1::N8, "N8", "Интеллект", nullptr},
        {3, &TForm1::N9, "N9", "Есть", &TForm1::N9Click},
        {3, &TForm1::N10, "N10", "Нет ", &TForm1::N10Click},
        {2, &TForm1::N3, "N3", "Графический режим", nullptr},
        {3, &TForm1::N4, "N4", "Включен", &TForm1::N4Click},
        {3, &TForm1::N5, "N5", "Выключен", &TForm1::N5Click},
        {3, &TForm1::N36, "N36", "Глюк", &TForm1::N36Click},
        {2, &TForm1::N25, "N25", "-", nullptr},
        {2, &TForm1::N18, "N18", "Звук", nullptr},
        {3, &TForm1::N19, "N19", "Есть", &TForm1::N19Click},
        {3, &TForm1::N20, "N20", "Нет", &TForm1::N20Click},
        {2, &TForm1::N2, "N2", "Музыка", nullptr},
        {3, &TForm1::N21, "N21", "стоп", &TForm1::N21Click},
        {3, &TForm1::N22, "N22", "плей", &TForm1::N22Click},
        {2, &TForm1::N24, "N24", "-", nullptr},
        {2, &TForm1::N17, "N17", "Отладка", nullptr},
        {3, &TForm1::swy1, "swy1", "swy", nullptr},
        {4, &TForm1::N011, "N011", "0", nullptr},
        {3, &TForm1::a1, "a1", "a", nullptr},
        {4, &TForm1::N02, "N02", "0", nullptr},
        {3, &TForm1::b1, "b1", "b", nullptr},
        {4, &TForm1::N03, "N03", "0", nullptr},
        {3, &TForm1::c1, "c1", "c", nullptr},
        {4, &TForm1::N04, "N04", "0", nullptr},
        {3, &TForm1::d1, "d1", "d", nullptr},
        {4, &TForm1::N05, "N05", "0", nullptr},
        {3, &TForm1::e1, "e1", "e", nullptr},
        {4, &TForm1::N06, "N06", "0", nullptr},
        {3, &TForm1::f1, "f1", "f", nullptr},
        {4, &TForm1::N07, "N07", "0", nullptr},
        {3, &TForm1::g1, "g1", "g", nullptr},
        {4, &TForm1::N08, "N08", "0", nullptr},
        {3, &TForm1::h1, "h1", "h", nullptr},
        {4, &TForm1::N09, "N09", "0", nullptr},
        {3, &TForm1::j1, "j1", "j", nullptr},
        {4, &TForm1::N010, "N010", "0", nullptr},
        {1, &TForm1::N23, "N23", "-", nullptr},
        {1, &TForm1::N33, "N33", "О программе..", &TForm1::N33Click},
        {1, &TForm1::N32, "N32", "-", nullptr},
        {1, &TForm1::N7, "N7", "Выход", &TForm1::N7Click},
    };
    // The nearest item above with one level less is the submenu an item belongs to.
    std::vector<TMenuItem*> parents{&PopupMenu1->Items()};
    for (const Row& row : rows) {
        parents.resize(static_cast<std::size_t>(row.level));
        TMenuItem* item = parents.back()->Add(row.name, row.caption);
        if (const Handler click = row.click)
            item->OnClick = [this, click](TObject* s) { (this->*click)(s); };
        this->*row.member = item;
        parents.push_back(item);
    }

    const std::array<TEdit*, 9> edits{Edit1, Edit2, Edit3, Edit4, Edit5,
                                      Edit6, Edit7, Edit8, Edit9};
    const std::array<TImage*, 9> empties{Image1, Image2, Image3, Image4, Image5,
                                         Image6, Image7, Image8, Image9};
    const std::array<TImage*, 9> crosses{Image11, Image12, Image13, Image14, Image15,
                                         Image16, Image17, Image18, Image19};
    const std::array<TImage*, 9> noughts{Image20, Image21, Image22, Image23, Image24,
                                         Image25, Image26, Image27, Image28};
    const std::array<TMenuItem*, 9> debug{N02, N03, N04, N05, N06, N07, N08, N09, N010};
    for (int i = 0; i < 9; ++i)
        Cells[static_cast<std::size_t>(i)] = {edits[i],         empties[i], crosses[i],
                                              noughts[i],       debug[i],   10 + 60 * (i / 3),
                                              10 + 60 * (i % 3)};
}

// ---- creation, display mode, double click, exit ---------------------------------------------

void TForm1::FormCreate(TObject*) {
    N4Click(N4);
}

void TForm1::N4Click(TObject*) {
    for (const Cell& cell : Cells)
        cell.Edit->Hide();
    Game.GraphicMode = 1.0;
    Form1->SetHeight(228); // outer sizes, the height first
    Form1->SetWidth(208);
}

void TForm1::N5Click(TObject*) {
    HideFocusFrame(); // the highlight belongs to the board it was shown on
    Game.GraphicMode = 0.0;
    for (const Cell& cell : Cells)
        cell.Edit->Show();
    Form1->SetHeight(158);
    Form1->SetWidth(144);
}

void TForm1::FormDblClick(TObject*) {
    Form1->Hide();
    Form1->Show();
}

void TForm1::N7Click(TObject*) {
    Form1->Close();
}

// A click on an empty picture is a click on its cell.
void TForm1::Image1Click(TObject*) {
    Edit1Click(Edit1);
}
void TForm1::Image2Click(TObject*) {
    Edit2Click(Edit2);
}
void TForm1::Image3Click(TObject*) {
    Edit3Click(Edit3);
}
void TForm1::Image4Click(TObject*) {
    Edit4Click(Edit4);
}
void TForm1::Image5Click(TObject*) {
    Edit5Click(Edit5);
}
void TForm1::Image6Click(TObject*) {
    Edit6Click(Edit6);
}
void TForm1::Image7Click(TObject*) {
    Edit7Click(Edit7);
}
void TForm1::Image8Click(TObject*) {
    Edit8Click(Edit8);
}
void TForm1::Image9Click(TObject*) {
    Edit9Click(Edit9);
}
