// A radio group of options, each with an icon, a label and a description.
import { useId } from 'react';

export interface Choice<T extends string> {
  value: T;
  icon: string;
  label: string;
  description: string;
}

interface ChoiceGroupProps<T extends string> {
  name: string;
  choices: readonly Choice<T>[];
  value: T;
  onChange(value: T): void;
}

export function ChoiceGroup<T extends string>({ name, choices, value, onChange }: ChoiceGroupProps<T>) {
  const id = useId();
  return (
    <div className="vl-choices">
      {choices.map((choice) => (
        <label key={choice.value} className="vl-choice" data-checked={choice.value === value}>
          <input
            type="radio"
            name={name}
            value={choice.value}
            checked={choice.value === value}
            onChange={() => onChange(choice.value)}
            aria-labelledby={`${id}-${choice.value}-label`}
            aria-describedby={`${id}-${choice.value}-desc`}
          />
          <span className="vl-choice-icon" aria-hidden="true">
            {choice.icon}
          </span>
          <span className="vl-choice-text">
            <span id={`${id}-${choice.value}-label`} className="vl-choice-label">
              {choice.label}
            </span>
            <span id={`${id}-${choice.value}-desc`} className="vl-choice-desc">
              {choice.description}
            </span>
          </span>
        </label>
      ))}
    </div>
  );
}
